// The run's stop reaching the library in the middle of a page: over pages that would draw for
// hours, and over ordinary pages, which the same device must draw unchanged.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "extraction/ExtractionPass.h"
#include "platform/RunControl.h"
#include "support/PdfBuilder.h"
#include "support/PictureObserver.h"
#include "support/TempDir.h"
#include "support/hostile/SlowPages.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tt::extraction::ExtractedPicture;
using tt::extraction::ExtractionPass;
using tt::extraction::PassOptions;
using tt::test::PdfBuilder;
using tt::test::SlowPages;

namespace {

// Keeps the pages' pixels, and tells when the page renders begin.
class PageObserver : public tt::test::PictureObserver {
public:
    explicit PageObserver(bool direct) : m_direct(direct) {}
    bool wantsPictures() const override { return m_direct; }
    const tt::platform::RunControl *stopControl() const override { return &control; }
    void setProgressRange(int, int upper) override {
        if (upper > 0 && !pagesBegun.exchange(true))
            begun.set_value();
    }
    void scratchImageReady(const fs::path &) override { ++scratchPictures; }
    bool pictureReady(const ExtractedPicture &picture) override {
        std::string rows;
        for (int y = 0; y < picture.pixmap.h; ++y)
            rows.append(reinterpret_cast<const char *>(picture.pixmap.samples) +
                            y * picture.pixmap.stride,
                        static_cast<std::size_t>(picture.pixmap.w) * picture.pixmap.n);
        pixels.push_back(rows);
        return true;
    }

    std::atomic<bool> pagesBegun{false};
    std::promise<void> begun;
    std::vector<std::string> pixels;
    int scratchPictures = 0;

private:
    bool m_direct;
};

struct Outcome {
    bool opened = false;
    int pictures = 0;
    int pagesFailed = 0;
};

class StopInThePageTest
    : public ::testing::TestWithParam<std::tuple<SlowPages::Family, bool /*direct*/>> {
protected:
    tt::test::TempDir dir;
};

// A stop requested while the page is being drawn ends the pass at once: the cut page is no
// picture and no failure.
TEST_P(StopInThePageTest, EndsThePassPromptlyWithoutThePage) {
    const auto [family, direct] = GetParam();
    const fs::path pdf = dir / "slow.pdf";
    SlowPages::write(family, pdf);
    // Shared with the pass's thread, which a hang would leave running after the test.
    auto observer = std::make_shared<PageObserver>(direct);
    auto result = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> ended = result->get_future();
    std::future<void> begun = observer->begun.get_future();
    const fs::path scratch = dir / "tmp.png";
    std::thread([observer, result, pdf, scratch, direct = direct] {
        ExtractionPass pass(*observer, PassOptions{.images = false});
        Outcome outcome;
        outcome.opened = pass.extract_document(pdf, direct ? fs::path() : scratch);
        outcome.pictures = pass.picturesMade();
        outcome.pagesFailed = pass.pagesFailed();
        result->set_value(outcome);
    }).detach();
    ASSERT_EQ(begun.wait_for(20s), std::future_status::ready);
    // Well inside the page, which alone would take hours.
    std::this_thread::sleep_for(200ms);
    observer->control.request_stop();
    ASSERT_EQ(ended.wait_for(20s), std::future_status::ready) << "the page ran on";
    const Outcome outcome = ended.get();
    EXPECT_TRUE(outcome.opened);
    EXPECT_EQ(outcome.pictures, 0);
    EXPECT_EQ(outcome.pagesFailed, 0);
    EXPECT_TRUE(observer->pixels.empty());
    EXPECT_EQ(observer->scratchPictures, 0);
}

INSTANTIATE_TEST_SUITE_P(Families, StopInThePageTest,
                         ::testing::Combine(::testing::ValuesIn(SlowPages::all()),
                                            ::testing::Bool()),
                         [](const auto &info) {
                             std::string name = SlowPages::name(std::get<0>(info.param));
                             std::erase(name, '-');
                             return name + (std::get<1>(info.param) ? "Direct" : "Scratch");
                         });

// The pixels of page 1 of pdf, drawn with or without a stop control.
std::string drawn(const fs::path &pdf, bool withStop) {
    class Observer : public PageObserver {
    public:
        explicit Observer(bool withStop) : PageObserver(true), m_withStop(withStop) {}
        const tt::platform::RunControl *stopControl() const override {
            return m_withStop ? &control : nullptr;
        }

    private:
        bool m_withStop;
    } observer(withStop);
    ExtractionPass pass(observer, PassOptions{.images = false});
    EXPECT_TRUE(pass.extract_document(pdf, {}));
    return observer.pixels.empty() ? std::string() : observer.pixels.front();
}

// Patterns of ordinary tiles, Type3 text (handed on a few glyphs at a time), forms within
// forms: the device between the library and its draw device changes no pixel.
TEST(StopDeviceTest, DrawsOrdinaryPagesUnchanged) {
    tt::test::TempDir dir;
    PdfBuilder pdf;
    const int pattern = pdf.addStream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 "
                                      "/BBox [0 0 10 10] /XStep 12 /YStep 9 /Resources << >>",
                                      "1 0 0 rg 0 0 6 6 re f 0 0 1 rg 5 5 5 5 re f\n");
    const int glyph = pdf.addStream("", "1000 0 0 0 800 800 d1\n0 0 m 800 0 l 400 800 l f\n");
    const int font =
        pdf.addObject("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                      "/FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 97 /LastChar 97 /Widths [1000] "
                      "/Encoding << /Type /Encoding /Differences [97 /a] >> /CharProcs << /a " +
                      std::to_string(glyph) + " 0 R >> /Resources << >> >>");
    const int inner = pdf.addForm("0 0.5 0 rg 0 0 20 20 re f\n", {}, 20, 20);
    const int outer = pdf.addForm("/In Do 1 0 0 1 25 0 cm /In Do 1 0 0 1 0 25 cm /In Do\n",
                                  {{"In", inner}}, 60, 60);
    pdf.addPage("q /Pattern cs /P1 scn 10 10 180 80 re f Q\n"
                "q 0 0 0.4 rg BT /FA 9 Tf 5 100 Td (" +
                    std::string(40, 'a') +
                    ") Tj ET Q\n"
                    "q 1 0 0 1 120 120 cm /Fx Do Q\n",
                {.xobjects = {{"Fx", outer}},
                 .resources = "/Pattern << /P1 " + std::to_string(pattern) +
                              " 0 R >> /Font << /FA " + std::to_string(font) + " 0 R >>"});
    pdf.write(dir / "ordinary.pdf");
    const std::string plain = drawn(dir / "ordinary.pdf", false);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(drawn(dir / "ordinary.pdf", true), plain);
}

} // namespace
