// The engine never blocks on a document that is no regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "extraction/PDFMgmtcls.h"
#include "support/PdfBuilder.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace {

// Tries a pipe nobody writes to, an endless device and a real one-page file, each in a child
// process with a ten-second limit, so that a blocked open fails the test instead of hanging it.
TEST(NamedPipeDocumentTest, NamedPipeAndDeviceAreRefusedAtOnceAndAFileStillOpens) {
    const tt::test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "x.pdf").c_str(), 0600), 0);
    tt::test::PdfBuilder pdf;
    pdf.addPage("");
    pdf.write(dir / "real.pdf");
    const struct {
        std::filesystem::path path;
        bool opens;
    } cases[] = {{dir / "x.pdf", false}, {"/dev/zero", false}, {dir / "real.pdf", true}};
    for (const auto &c : cases) {
        const tt::test::ProcessEnd end = tt::test::Subprocess::runInChild(
            [&] {
                tt::extraction::CPDFMgmtcls engine;
                // The bool counts as 0 or 1 here: a refused path must leave no pages, and the real
                // file must show its single one.
                return engine.open_document(c.path) == c.opens && engine.page_count() == c.opens
                           ? 0
                           : 1;
            },
            std::chrono::seconds(10));
        ASSERT_TRUE(end.finished) << c.path << " blocked the open";
        EXPECT_EQ(end.exitCode, 0) << c.path;
    }
}

} // namespace
