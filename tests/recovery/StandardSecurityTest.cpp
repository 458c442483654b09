#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "recovery/StandardSecurity.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace tt::test {
namespace {

using recovery::StandardSecurity;

// The encryption dictionary and the /ID array of a file qpdf encrypted.
struct Keys {
    std::string dictionary;
    std::string id;
};

// Returns empty keys when no standard handler is named. Going back to " obj" first makes the "<<"
// found the object's own, even if a nested dictionary stands before /Filter.
Keys keysOf(const std::string &bytes) {
    Keys keys;
    const std::size_t handler = bytes.find("/Filter /Standard");
    if (handler == std::string::npos)
        return keys;
    const std::size_t start = bytes.find("<<", bytes.rfind(" obj", handler));
    keys.dictionary = bytes.substr(start, bytes.find("endobj", handler) - start);
    const std::size_t id = bytes.rfind("/ID");
    // Keeps the brackets: with "/ID" at 100 and "]" at 170, the text starts at 103 and is 68 long,
    // so it ends with the "]".
    keys.id = bytes.substr(id + 3, bytes.find(']', id) - id - 2);
    return keys;
}

TEST(StandardSecurityTest, TellsTheIdentifierAndPasswordThatOpenTheFile) {
    if (std::system("command -v qpdf >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "qpdf is not installed (scripts/install-deps.sh)";
    TempDir dir("tt-security");
    PdfBuilder pdf;
    pdf.addPage(PdfBuilder::fillRect(1, 0, 0, 0, 0, 10, 10));
    pdf.write(dir / "plain.pdf");
    const struct {
        const char *name;
        const char *options; // qpdf's, after the passwords
        const char *user;
        bool opens; // revisions 2 to 4 only
    } cases[] = {
        {"RC4-40, revision 2", "40", "", true},
        {"RC4-128, revision 3", "128 --use-aes=n", "", true},
        {"AES-128, revision 4", "128 --use-aes=y", "", true},
        {"revision 4, metadata in the clear", "128 --use-aes=y --cleartext-metadata", "", true},
        {"revision 3 with a user password", "128 --use-aes=n", "secret", true},
        {"AES-256, revision 6", "256", "", false},
    };
    for (const auto &c : cases) {
        const std::string command =
            std::string("qpdf --allow-weak-crypto --encrypt '") + c.user + "' owner " + c.options +
            " -- '" + (dir / "plain.pdf").string() + "' '" + (dir / "encrypted.pdf").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << c.name;
        const Keys keys = keysOf(readFile(dir / "encrypted.pdf"));
        ASSERT_FALSE(keys.dictionary.empty()) << c.name;
        EXPECT_EQ(StandardSecurity::userPasswordOpens(keys.dictionary, keys.id, c.user), c.opens)
            << c.name;
        // The owner password recovers the user password, whose key opens the file.
        EXPECT_EQ(StandardSecurity::ownerPasswordOpens(keys.dictionary, keys.id, "owner"), c.opens)
            << c.name;
        EXPECT_FALSE(StandardSecurity::ownerPasswordOpens(keys.dictionary, keys.id, c.user))
            << c.name;
        // Another identifier, or another password, makes another key.
        std::string otherId = keys.id;
        const std::size_t digit = otherId.find('<') + 1;
        otherId[digit] = otherId[digit] == '0' ? '1' : '0';
        EXPECT_FALSE(StandardSecurity::userPasswordOpens(keys.dictionary, otherId, c.user))
            << c.name;
        EXPECT_FALSE(StandardSecurity::userPasswordOpens(keys.dictionary, keys.id, "wrong"))
            << c.name;
        EXPECT_FALSE(StandardSecurity::ownerPasswordOpens(keys.dictionary, otherId, "owner"))
            << c.name;
    }
}

TEST(StandardSecurityTest, ReadsBothFormsOfString) {
    const struct {
        const char *text;
        // A std::string, since one expected value holds a zero byte; its length of 6 is given
        // because a plain literal would end at that byte.
        std::string bytes;
    } cases[] = {
        {"<41 42\n43>", "ABC"},
        {"<414>", std::string("A@")}, // an odd last digit is followed by 0
        {"(a\\(b\\)c\\\\)", "a(b)c\\"},
        {"(\\101\\0\\n(x))", std::string("A\0\n(x)", 6)},
        {"/Name", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StandardSecurity::stringValue(c.text), c.bytes) << c.text;
}

} // namespace
} // namespace tt::test
