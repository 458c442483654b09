// Encrypted files through the real executable: those other readers open without a password open
// here too, with the very pictures of the unencrypted original; a real password is still asked
// for, and a wrong one still refused.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include "ProgramRunner.h"
#include "platform/Sha256.h"
#include "support/EncryptedAttachment.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::test::AttachmentCipher;
using tt::test::PdfBuilder;
using tt::test::ProgramRun;
using tt::test::ProgramRunner;

namespace {

// Pages and images of the original: an RGB and a gray image drawn, an indexed one drawn on the
// second page.
PdfBuilder original() {
    PdfBuilder pdf;
    const int rgb = pdf.addRgbImage(24, 16, PdfBuilder::pattern(24, 16, 3, 1));
    const int gray = pdf.addGrayImage(12, 12, PdfBuilder::pattern(12, 12, 1, 2));
    const int indexed =
        pdf.addIndexedImage(8, 8, std::string("\xFF\x00\x00\x00\x80\x00\x00\x00\xFF", 9),
                            PdfBuilder::solid(8, 8, "\x01"));
    pdf.addPage(PdfBuilder::fillRect(1, 0.5, 0, 0, 0, 60, 60) +
                    PdfBuilder::drawImage("A", 10, 10, 48, 32) +
                    PdfBuilder::drawImage("B", 70, 70, 24, 24),
                {.xobjects = {{"A", rgb}, {"B", gray}}});
    pdf.addPage(PdfBuilder::drawImage("C", 20, 20, 40, 40), {.xobjects = {{"C", indexed}}});
    return pdf;
}

class EncryptedFilesTest : public ::testing::Test {
protected:
    tt::test::TempDir dir;

    ProgramRunner program{dir.path()};

    // A command line of the shell, with its output captured and no terminal to ask on.
    ProgramRun shell(const std::string &commandLine) { return program.shell(commandLine); }
    ProgramRun run(const std::string &arguments) {
        return shell("PDF_PASSWORD= " + ProgramRunner::quoted(ProgramRunner::executable()) + " " +
                     arguments);
    }
    static bool haveQpdf() { return std::system("command -v qpdf >/dev/null 2>&1") == 0; }

    // Every picture written into folder, decoded to its size and the digest of its pixels: pages
    // by their number, images by their pixels alone (a file rewritten by another program numbers
    // its objects anew).
    struct Pictures {
        std::vector<std::string> pages;
        std::multiset<std::string> images;
    };
    static std::string pixelsOf(const fs::path &png) {
        const QImage image =
            QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            return "unreadable " + png.filename().string();
        tt::platform::Sha256 digest;
        for (int y = 0; y < image.height(); ++y)
            digest.update(image.constScanLine(y), static_cast<std::size_t>(image.width()) * 4);
        return std::to_string(image.width()) + "x" + std::to_string(image.height()) + " " +
               digest.finishHex();
    }
    static Pictures picturesIn(const fs::path &folder) {
        Pictures pictures;
        std::vector<fs::path> files;
        if (fs::exists(folder))
            for (const auto &entry : fs::directory_iterator(folder))
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path &file : files) {
            if (file.filename().string().find("-page-") != std::string::npos)
                pictures.pages.push_back(pixelsOf(file));
            else
                pictures.images.insert(pixelsOf(file));
        }
        return pictures;
    }

    // The file under its case's name.
    struct Case {
        const char *name;
        std::function<void(const fs::path &plain, const fs::path &file)> make;
        bool opensWithoutPassword;
    };

    // Each case on extract, list and recover: a file that opens gives the pictures, rows and
    // rebuilt pages of the original without a password; one that does not is reported as
    // needing a password, nothing written, opens with the right password, and a wrong one
    // leaves it so.
    void check(const std::vector<Case> &cases) {
        const fs::path plain = dir / "plain.pdf";
        original().write(plain);
        ASSERT_EQ(run("extract -q '" + plain.string() + "' -o '" + (dir / "plain").string() + "'")
                      .exitCode,
                  0);
        const Pictures expected = picturesIn(dir / "plain");
        ASSERT_EQ(expected.pages.size(), 2u);
        ASSERT_EQ(expected.images.size(), 3u);
        const ProgramRun plainList = run("list --json '" + plain.string() + "'");
        const auto rows = [](const std::string &text) {
            return std::count(text.begin(), text.end(), '\n');
        };
        tt::test::writeFile(dir / "right.txt", "user\n");
        tt::test::writeFile(dir / "wrong.txt", "guess\n");

        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const fs::path folder = dir / c.name;
            fs::create_directories(folder);
            const fs::path file = folder / "doc.pdf";
            c.make(plain, file);
            ASSERT_TRUE(fs::exists(file));
            const std::string quoted = "'" + file.string() + "'";
            const std::string right = " --password-file '" + (dir / "right.txt").string() + "'";
            const std::string wrong = " --password-file '" + (dir / "wrong.txt").string() + "'";

            const ProgramRun none =
                run("extract " + quoted + " -o '" + (folder / "none").string() + "'");
            if (c.opensWithoutPassword) {
                EXPECT_EQ(none.exitCode, 0) << none.err;
                EXPECT_NE(none.out.find("doc.pdf: 2 pages and 3 images written"), std::string::npos)
                    << none.out;
                EXPECT_EQ(none.err, "");
                const Pictures got = picturesIn(folder / "none");
                EXPECT_EQ(got.pages, expected.pages);
                EXPECT_EQ(got.images, expected.images);

                const ProgramRun list = run("list --json " + quoted);
                EXPECT_EQ(list.exitCode, 0) << list.err;
                EXPECT_EQ(rows(list.out), rows(plainList.out)) << list.out;

                const ProgramRun recover =
                    run("recover " + quoted + " -o '" + (folder / "recovered").string() + "'");
                EXPECT_EQ(recover.exitCode, 0) << recover.err;
                EXPECT_NE(recover.out.find("doc-rebuilt-pages.pdf: 2 pages"), std::string::npos)
                    << recover.out;
                continue;
            }
            EXPECT_EQ(none.exitCode, 1);
            EXPECT_NE(none.err.find("The file needs a password"), std::string::npos) << none.err;
            EXPECT_FALSE(fs::exists(folder / "none") && !fs::is_empty(folder / "none"));
            const ProgramRun listed = run("list " + quoted);
            EXPECT_EQ(listed.exitCode, 1);
            EXPECT_NE(listed.err.find("needs a password"), std::string::npos) << listed.err;

            const ProgramRun refused =
                run("extract" + wrong + " " + quoted + " -o '" + (folder / "wrong").string() + "'");
            EXPECT_EQ(refused.exitCode, 1);
            EXPECT_NE(refused.err.find("The file needs a password"), std::string::npos)
                << refused.err;
            const ProgramRun opened =
                run("extract" + right + " " + quoted + " -o '" + (folder / "right").string() + "'");
            EXPECT_EQ(opened.exitCode, 0) << opened.err;
            const Pictures got = picturesIn(folder / "right");
            EXPECT_EQ(got.pages, expected.pages);
            EXPECT_EQ(got.images, expected.images);
        }
    }

    ProgramRun qpdf(const std::string &options, const fs::path &in, const fs::path &out) {
        return shell("qpdf " + options + " '" + in.string() + "' '" + out.string() + "'");
    }
};

void writeBytes(const fs::path &file, const std::string &bytes) {
    tt::test::writeFile(file, bytes);
}

// Built here: attachments alone encrypted under each crypt filter (the attachment's password is
// "user"), and the oldest revision with an empty owner password beside a user password.
TEST_F(EncryptedFilesTest, FilesBuiltHereOpenAsOtherReadersOpenThem) {
    const auto attachmentsOnly = [](AttachmentCipher cipher) {
        return [cipher](const fs::path &plain, const fs::path &file) {
            writeBytes(file,
                       tt::test::withEncryptedAttachment(tt::test::readFile(plain), cipher, "user",
                                                         "owner", "only with the password\n"));
        };
    };
    const auto rc4 = [](const std::string &user, const std::string &owner) {
        return [user, owner](const fs::path &, const fs::path &file) {
            PdfBuilder pdf = original();
            pdf.encrypt(user, owner);
            pdf.write(file);
        };
    };
    check({
        {"attachments-rc4", attachmentsOnly(AttachmentCipher::Rc4), true},
        {"attachments-aesv2", attachmentsOnly(AttachmentCipher::Aes128), true},
        {"attachments-aesv3", attachmentsOnly(AttachmentCipher::Aes256), true},
        {"rc4-empty-owner", rc4("user", ""), true},
        {"rc4-user-password", rc4("user", "owner"), false},
    });

    if (!haveQpdf())
        return;
    // The peer agrees: the attachment's password is right, and neither streams nor strings
    // are encrypted.
    for (const char *name : {"attachments-rc4", "attachments-aesv2", "attachments-aesv3"}) {
        const fs::path file = dir / name / "doc.pdf";
        const ProgramRun facts =
            shell("qpdf --password=user --json --json-key=encrypt '" + file.string() + "'");
        EXPECT_NE(facts.out.find("\"userpasswordmatched\": true"), std::string::npos)
            << name << facts.out << facts.err;
        const ProgramRun methods = shell("qpdf --show-encryption '" + file.string() + "'");
        EXPECT_NE(methods.out.find("stream encryption method: none"), std::string::npos)
            << name << methods.out;
        EXPECT_NE(methods.out.find("string encryption method: none"), std::string::npos)
            << name << methods.out;
    }
}

// Made by qpdf: AES-256 of revisions 6 and 5 with an empty user password, or an empty owner
// password beside a user password (both open in qpdf and poppler without one), and with two
// real passwords; AES-128 with a real user password.
TEST_F(EncryptedFilesTest, FilesQpdfMakesOpenAsQpdfOpensThem) {
    if (!haveQpdf())
        GTEST_SKIP() << "qpdf is not installed";
    const auto encrypted = [this](const std::string &options) {
        return [this, options](const fs::path &plain, const fs::path &file) {
            const ProgramRun made =
                qpdf("--allow-weak-crypto --encrypt " + options + " --", plain, file);
            EXPECT_EQ(made.exitCode, 0) << made.err;
        };
    };
    check({
        {"aes256-r6-empty-user", encrypted("'' owner 256"), true},
        {"aes256-r5-empty-user", encrypted("'' owner 256 --force-R5"), true},
        {"aes256-r6-empty-owner", encrypted("user '' 256 --allow-insecure"), true},
        {"aes256-r5-empty-owner", encrypted("user '' 256 --allow-insecure --force-R5"), true},
        {"aes256-r6-user-password", encrypted("user owner 256"), false},
        {"aes256-r5-user-password", encrypted("user owner 256 --force-R5"), false},
        {"aes128-user-password", encrypted("user owner 128 --use-aes=y"), false},
    });
}

// Made by mutool: each of its encryptions with a user password and no owner password, which
// leaves the empty password the owner's (qpdf and poppler open them without one).
TEST_F(EncryptedFilesTest, FilesMutoolEncryptsWithoutAnOwnerPasswordOpen) {
    if (std::system("command -v mutool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mutool is not installed";
    const auto encrypted = [this](const std::string &method) {
        return [this, method](const fs::path &plain, const fs::path &file) {
            const ProgramRun made = shell("mutool clean -E " + method + " -U user '" +
                                          plain.string() + "' '" + file.string() + "'");
            EXPECT_EQ(made.exitCode, 0) << made.err;
        };
    };
    check({
        {"rc4-40-empty-owner", encrypted("rc4-40"), true},
        {"rc4-128-empty-owner", encrypted("rc4-128"), true},
        {"aes-128-empty-owner", encrypted("aes-128"), true},
        {"aes-256-empty-owner", encrypted("aes-256"), true},
    });
}

} // namespace
