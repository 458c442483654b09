// The memory bombs of tests/support/hostile through the real executable under a small
// --max-image-memory: each run ends, stays within the bound and a fixed allowance at its peak
// (the kernel's account of the child), writes every picture that can be made, and names the
// ones it left out.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRunner.h"
#include "support/TempDir.h"
#include "support/hostile/MemoryBombs.h"

namespace fs = std::filesystem;
using tt::test::hostile::MemoryBomb;

namespace {

constexpr std::uint64_t kBoundMb = 16;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' shadow memory and quarantine count in the peak too.
constexpr long kAllowanceKb = 400 * 1024;
#else
// The program itself, its libraries and what it holds beside the library's allocations.
constexpr long kAllowanceKb = 32 * 1024;
#endif
// Only a run that hangs or decodes a bomb whole comes near it.
constexpr unsigned kCeilingSeconds = 120;

struct BombRun {
    bool ended = false; // exited, rather than killed at the ceiling or by a signal
    int exitCode = -1;
    long peakKb = 0;
    std::string out;
};

// The executable as a child, killed at the ceiling; its peak from the kernel's account of it.
BombRun runExtract(const fs::path &dir, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "extract");
    const tt::test::ProgramRun end =
        tt::test::ProgramRunner(dir).run(arguments, {}, std::chrono::seconds(kCeilingSeconds));
    BombRun run;
    run.ended = end.finished && !end.signaled;
    run.exitCode = end.exitCode;
    run.peakKb = end.peakKb;
    run.out = end.out;
    return run;
}

struct BombCase {
    MemoryBomb bomb;
    std::uint64_t bytes; // decoded, or declared
    // The bomb's picture is reported as left out for the bound (and the run's status is 1).
    bool leftOut;
    // What must be written besides the honest image of page 2 and its render.
    std::vector<std::string> alsoWritten;
};

// The content bombs are streamed through, never held: each costs the time of inflating it,
// so they are kept to a few times the bound.
const std::vector<BombCase> kCases = {
    {MemoryBomb::InlineJbig2, std::uint64_t{1} << 30, true, {"page-001"}},
    {MemoryBomb::FlateContent, std::uint64_t{64} << 20, false, {"page-001"}},
    {MemoryBomb::LzwContent, std::uint64_t{16} << 20, false, {"page-001"}},
    {MemoryBomb::UnusedForm, std::uint64_t{4} << 30, false, {"page-001"}},
    {MemoryBomb::Attachment, std::uint64_t{4} << 30, false, {"page-001"}},
    {MemoryBomb::InlineImage, std::uint64_t{1} << 30, true, {"page-001"}},
    // The page that draws the JPEG 2000 image can't be rendered within the bound either. Its
    // header declares 16384 x 16384: a decoder that is let go takes gigabytes it can really get.
    {MemoryBomb::JpxHeader, std::uint64_t{256} << 20, true, {}},
    {MemoryBomb::Jbig2Header, std::uint64_t{1} << 30, true, {"page-001"}},
    // Headers read through the filters before the image's own: a frame of 32768 x 32768 in
    // several scans holds 2 GiB of coefficients.
    {MemoryBomb::FlateJpegHeader, std::uint64_t{1} << 30, true, {}},
    {MemoryBomb::HexJpxHeader, std::uint64_t{256} << 20, true, {}},
};

const char *nameOf(MemoryBomb bomb) {
    for (const auto &c : tt::test::hostile::memoryBombs())
        if (c.bomb == bomb)
            return c.name;
    return "?";
}

bool written(const fs::path &dir, const std::string &stem, const std::string &part) {
    for (const auto &entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with(stem + "-" + part))
            return true;
    return false;
}

class MemoryBombTest : public ::testing::TestWithParam<int> {
protected:
    tt::test::TempDir dir;
};

TEST_P(MemoryBombTest, EachEndsWithinTheBoundAndWritesWhatCanBeMade) {
    const std::string jobs = std::to_string(GetParam());
    for (const BombCase &c : kCases) {
        const std::string stem = nameOf(c.bomb);
        SCOPED_TRACE(stem + " with -j " + jobs);
        const fs::path pdf = dir / (stem + ".pdf");
        tt::test::hostile::writeMemoryBomb(c.bomb, c.bytes, pdf);
        const fs::path out = dir / ("out-" + stem + "-" + jobs);
        const BombRun run =
            runExtract(dir.path(), {"-j", jobs, "--max-image-memory",
                                    std::to_string(kBoundMb) + "M", "-o", out, pdf});
        ASSERT_TRUE(run.ended) << "killed at the ceiling or by a signal\n" << run.out;
        EXPECT_LE(run.peakKb, static_cast<long>(kBoundMb * 1024) + kAllowanceKb);
        // Page 2's image, and page 2 itself.
        EXPECT_TRUE(written(out, stem, "image-")) << run.out;
        EXPECT_TRUE(written(out, stem, "page-002")) << run.out;
        for (const std::string &part : c.alsoWritten)
            EXPECT_TRUE(written(out, stem, part)) << part << "\n" << run.out;
        if (c.leftOut) {
            EXPECT_EQ(run.exitCode, 1) << run.out;
            EXPECT_NE(run.out.find("too large for the memory bound, left out"), std::string::npos)
                << run.out;
            EXPECT_NE(run.out.find("more than the bound of 16 MiB"), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.out;
            EXPECT_EQ(run.out.find("left out"), std::string::npos) << run.out;
        }
    }
}

// With --only images the inline images are decoded one by one: each bomb among them is named.
TEST_P(MemoryBombTest, InlineBombsAreNamedWithTheirPage) {
    const std::string jobs = std::to_string(GetParam());
    for (MemoryBomb bomb : {MemoryBomb::InlineJbig2, MemoryBomb::InlineImage}) {
        const std::string stem = nameOf(bomb);
        SCOPED_TRACE(stem);
        const fs::path pdf = dir / (stem + ".pdf");
        tt::test::hostile::writeMemoryBomb(bomb, std::uint64_t{1} << 30, pdf);
        const fs::path out = dir / ("images-" + stem + "-" + jobs);
        const BombRun run =
            runExtract(dir.path(), {"-j", jobs, "--only", "images", "--max-image-memory",
                                    std::to_string(kBoundMb) + "M", "-o", out, pdf});
        ASSERT_TRUE(run.ended) << run.out;
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_LE(run.peakKb, static_cast<long>(kBoundMb * 1024) + kAllowanceKb);
        EXPECT_TRUE(written(out, stem, "image-")) << run.out;
        EXPECT_NE(run.out.find("page 1, inline image: it needs about"), std::string::npos)
            << run.out;
    }
}

// All the families in one batch: the bound is the run's, whatever the number of workers.
TEST_P(MemoryBombTest, ABatchOfBombsStaysWithinOneBound) {
    const std::string jobs = std::to_string(GetParam());
    const fs::path folder = dir / "bombs";
    fs::create_directories(folder);
    for (const BombCase &c : kCases)
        tt::test::hostile::writeMemoryBomb(c.bomb, c.bytes,
                                           folder / (std::string(nameOf(c.bomb)) + ".pdf"));
    const fs::path out = dir / ("batch-" + jobs);
    const BombRun run = runExtract(dir.path(), {"-j", jobs, "--max-image-memory",
                                                std::to_string(kBoundMb) + "M", "-o", out, folder});
    ASSERT_TRUE(run.ended) << run.out;
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_LE(run.peakKb, static_cast<long>(kBoundMb * 1024) + kAllowanceKb);
    for (const BombCase &c : kCases)
        EXPECT_TRUE(written(out, nameOf(c.bomb), "image-")) << nameOf(c.bomb) << "\n" << run.out;
}

INSTANTIATE_TEST_SUITE_P(Jobs, MemoryBombTest, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return "j" + std::to_string(info.param);
                         });

} // namespace
