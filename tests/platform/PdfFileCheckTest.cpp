#include "platform/PdfFileCheck.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace fs = std::filesystem;
using tt::platform::PdfFileCheck;

namespace {

// What the wizard says of a file before and after the library has tried it. The header is
// looked for where the library looks: anywhere in the first 1024 bytes, not only at the start.
TEST(PdfFileCheckTest, TellsTheCausesApartAndNamesTheFile) {
    const tt::test::TempDir dir;
    struct Case {
        const char *name;
        std::string bytes; // a folder when "/"
        bool usable;
        std::string text; // %s stands for the quoted path
    };
    const Case cases[] = {
        {"empty", "", false, "%s is empty (0 bytes), not a PDF file."},
        {"a folder", "/", false, "%s is a folder, not a PDF file."},
        {"text", "Dear reader,\n", true, "%s is not a PDF file: it has no \"%PDF-\" header."},
        {"header past the window", std::string(1024, ' ') + "%PDF-1.4\n", true,
         "%s is not a PDF file: it has no \"%PDF-\" header."},
        {"header after leading junk", std::string(1000, ' ') + "%PDF-1.4\n", true,
         "%s cannot be read as a PDF: it is damaged beyond recovery."},
        {"header only", "%PDF-1.7\n", true,
         "%s cannot be read as a PDF: it is damaged beyond recovery."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / (std::string(c.name) + ".pdf");
        if (c.bytes == "/")
            fs::create_directory(path);
        else
            tt::test::writeFile(path, c.bytes);
        std::string text = c.text;
        text.replace(text.find("%s"), 2, "\"" + path.string() + "\"");
        EXPECT_EQ(PdfFileCheck::usable(path).ok(), c.usable);
        if (!c.usable) {
            EXPECT_EQ(PdfFileCheck::usable(path).error().message, text);
        }
        EXPECT_EQ(PdfFileCheck::unreadableText(path), text);
    }
    // Named as the caller shows it; a missing file says so in the system's words.
    tt::test::writeFile(dir / "short.pdf", "%PDF-");
    EXPECT_EQ(PdfFileCheck::unreadableText(dir / "short.pdf", "short.pdf"),
              "\"short.pdf\" cannot be read as a PDF: it is damaged beyond recovery.");
    EXPECT_EQ(PdfFileCheck::unreadableText(dir / "gone.pdf"),
              "Cannot open \"" + (dir / "gone.pdf").string() + "\": No such file or directory");
    EXPECT_FALSE(PdfFileCheck::usable(dir / "gone.pdf").ok());
}

} // namespace
