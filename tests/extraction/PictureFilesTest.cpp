#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extraction/PDFMgmtcls.h"
#include "support/CapturedLog.h"
#include "support/TempDir.h"

namespace {

using tt::extraction::CPDFMgmtcls;

tt::imaging::PixmapView view(int n, const std::vector<std::uint8_t> &samples) {
    tt::imaging::PixmapView v;
    v.w = 1;
    v.h = 1;
    v.n = n;
    v.stride = n;
    v.samples = samples.data();
    return v;
}

// The writers of the imaging layer trace in the name of the engine's operation that called
// them, with the engine's location prefix, word for word.
TEST(PictureFilesTest, WriterTraceLinesNameTheEngineOperations) {
    const tt::test::TempDir dir;
    const std::vector<std::uint8_t> samples(5, 0x80);
    const tt::test::CapturedLog log;
    EXPECT_EQ(CPDFMgmtcls::write_png(view(3, samples), dir / "x.png", true), -1);
    EXPECT_EQ(CPDFMgmtcls::write_pam(view(5, samples), "/nonexistent-folder/x.pam", false), -1);
    EXPECT_EQ(
        log.text(),
        "+ PDFMgmtcls: CPDFMgmtcls::write_png(): pixmap must be grayscale or rgb to write as "
        "png\n"
        "+ PDFMgmtcls: CPDFMgmtcls::write_pam(): cannot open file '/nonexistent-folder/x.pam': "
        "No such file or directory\n");
}

} // namespace
