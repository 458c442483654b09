// The save run end to end: real PDFs built in code, the real engine, real files on disk, each
// output decoded again.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <mutex>
#include <optional>

#include "SaveTestSupport.h"
#include "platform/RunControl.h"
#include "save/EnginePictureSource.h"
#include "save/SaveRun.h"
#include "support/CapturedLog.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace tt::save {

using imaging::extensionOf;
using imaging::OutputFormat;
namespace {

using test::PdfBuilder;
using Status = FileOutcome::Status;

// Runs SaveRun with the real engine over PDFs made on the spot and checks the outcome through
// statuses, folder listings and decoded pictures. makePdf gives the standard document and
// expectedImage its images as pixels, so both must go on using the same gradients and this side
// length. The runs cover output formats, JPEG pass-through, passwords, equal file names, stopping
// and the recovery of damaged files. Output names carry object numbers, so the order of the add
// calls fixes the names a test expects.
constexpr int kSide = 24;

// One page (an orange square on an otherwise unpainted page) and two images: an RGB gradient
// and a gray gradient, both drawn on the page.
std::filesystem::path makePdf(const std::filesystem::path &path) {
    PdfBuilder pdf;
    // The RGB image has to be added first: it becomes object 3 and the gray one object 4, and the
    // tests look for exactly those numbers in the file names.
    int rgb = pdf.addRgbImage(kSide, kSide, PdfBuilder::gradient(kSide, kSide, 3));
    int gray = pdf.addGrayImage(kSide, kSide, PdfBuilder::gradient(kSide, kSide, 1));
    // The square spans 50 to 150 both ways and the images 10 to 34 and 160 to 184, so nothing
    // overlaps, and the points (100, 5) and (100, 100) read by the page checks fall on bare paper
    // and on the square.
    pdf.addPage(PdfBuilder::fillRect(1, 0.5, 0, 50, 50, 100, 100) +
                    PdfBuilder::drawImage("Im1", 10, 10, 24, 24) +
                    PdfBuilder::drawImage("Im2", 160, 160, 24, 24),
                {.xobjects = {{"Im1", rgb}, {"Im2", gray}}});
    pdf.write(path);
    return path;
}

// What the engine hands over for an image of the PDF above: opaque RGB.
test::OwnedPixmap expectedImage(int components) {
    std::string pixels = PdfBuilder::gradient(kSide, kSide, components);
    test::OwnedPixmap p;
    p.w = p.h = kSide;
    p.n = 4;
    p.stride = kSide * 4;
    p.samples.resize(static_cast<std::size_t>(p.stride * kSide));
    for (int i = 0; i < kSide * kSide; ++i)
        for (int k = 0; k < 3; ++k) {
            // A gray image has one sample per pixel, copied to all three channels: pixel 5 reads
            // sample 5 three times, while in RGB it reads samples 15, 16 and 17.
            p.samples[4 * i + k] =
                static_cast<std::uint8_t>(pixels[components * i + (components == 3 ? k : 0)]);
            p.samples[4 * i + 3] = 255;
        }
    return p;
}

struct FormatCase {
    OutputFormat format;
    // Limits on the difference from the expected pixels: the mean here, the largest single one
    // below. Both are 0 for the lossless PNG and BMP.
    double maxMean;
    int maxDifference;
};

void PrintTo(const FormatCase &c, std::ostream *os) {
    *os << extensionOf(c.format);
}

// A folder of the test's own and the real engine.
class EngineFixture {
protected:
    // GoogleTest makes a new fixture for each test, so a stop requested on control in one test
    // doesn't reach the next. Runs within one test share it.
    test::TempDir dir{"tt-saverun-engine"};
    EnginePictureSource source;
    platform::RunControl control;
};

class SaveRunEngine : public ::testing::TestWithParam<FormatCase>, protected EngineFixture {};

TEST_P(SaveRunEngine, EveryPictureDecodesToWhatTheEngineSaw) {
    const FormatCase &c = GetParam();
    std::filesystem::create_directories(dir / "out");
    SaveJob job;
    job.pdfs = {makePdf(dir / "doc.pdf")};
    job.destination = dir / "out";
    job.format = c.format;
    SaveResult result = SaveRun(job, source, control).run();

    ASSERT_EQ(result.status, SaveResult::Status::Completed) << result.message;
    EXPECT_EQ(result.files[0].status, Status::Written);
    EXPECT_FALSE(result.files[0].recoveryRan);
    // Objects: 1 catalog, 2 page tree, 3 RGB image, 4 gray image, then the page.
    std::string ext(extensionOf(c.format));
    // The listing must match as a whole, so an extra or leftover file fails too. No selection is
    // set, and the job then gives the page as well as the images.
    ASSERT_EQ(test::folderEntries(dir / "out"),
              (std::vector<std::string>{"doc-image-0003." + ext, "doc-image-0004." + ext,
                                        "doc-page-001." + ext}));

    for (auto [name, components] :
         {std::pair{"doc-image-0003.", 3}, std::pair{"doc-image-0004.", 1}}) {
        QImage decoded(QString::fromStdString((dir / "out" / (name + ext)).string()));
        ASSERT_FALSE(decoded.isNull()) << name;
        test::PixelDifference d = test::compareOverWhite(decoded, expectedImage(components));
        EXPECT_LE(d.mean, c.maxMean) << name << ext;
        EXPECT_LE(d.max, c.maxDifference) << name << ext;
    }

    // The page: the unpainted corner is opaque white in every format (paper, as a viewer
    // shows it), the square orange.
    QImage page = QImage(QString::fromStdString((dir / "out" / ("doc-page-001." + ext)).string()))
                      .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(page.width(), 200);
    ASSERT_EQ(page.height(), 200);
    QRgb corner = page.pixel(100, 5);
    // An average of at least 250 per channel, which leaves a little room for JPEG loss.
    EXPECT_GE(qRed(corner) + qGreen(corner) + qBlue(corner), 3 * 250);
    EXPECT_EQ(qAlpha(corner), 255);
    QRgb square = page.pixel(100, 100);
    EXPECT_NEAR(qRed(square), 255, 6);
    EXPECT_NEAR(qGreen(square), 128, 8);
    EXPECT_NEAR(qBlue(square), 0, 6);
    EXPECT_EQ(qAlpha(square), 255);
}

// JPEG is lossy and GIF has at most 256 colours in a palette, so these two get limits above zero.
INSTANTIATE_TEST_SUITE_P(Formats, SaveRunEngine,
                         ::testing::Values(FormatCase{OutputFormat::Png, 0, 0},
                                           FormatCase{OutputFormat::Bmp, 0, 0},
                                           FormatCase{OutputFormat::Jpeg, 1.5, 12},
                                           FormatCase{OutputFormat::Gif, 5, 24}),
                         [](const auto &info) {
                             return std::string(extensionOf(info.param.format));
                         });

// Lets plain TEST_F tests use the fixture. They have no parameter, so calling GetParam() in one
// would abort.
class SaveRunEngineCase : public SaveRunEngine {};

// A baseline JPEG stored in the PDF reaches the JPEG file byte for byte; a progressive one is
// decoded and encoded again.
TEST_F(SaveRunEngineCase, BaselineJpegIsCopiedUnchanged) {
    std::string pixels = PdfBuilder::gradient(32, 16, 3);
    std::string baseline = PdfBuilder::encodeJpeg(32, 16, 3, pixels);
    std::string progressive = PdfBuilder::encodeJpeg(32, 16, 3, pixels, true);
    PdfBuilder pdf;
    int first = pdf.addImage({.width = 32,
                              .height = 16,
                              .colorSpace = "/DeviceRGB",
                              .samples = baseline,
                              .filter = test::PdfImageParams::Filter::DCT});
    int second = pdf.addImage({.width = 32,
                               .height = 16,
                               .colorSpace = "/DeviceRGB",
                               .samples = progressive,
                               .filter = test::PdfImageParams::Filter::DCT});
    // Only the first image is drawn. The run is still expected to write two pictures, so an image
    // that no page uses counts as well.
    pdf.addPage(PdfBuilder::drawImage("Im1", 0, 0, 32, 16), {.xobjects = {{"Im1", first}}});
    pdf.write(dir / "photos.pdf");

    std::filesystem::create_directories(dir / "out");
    SaveJob job;
    job.pdfs = {dir / "photos.pdf"};
    job.destination = dir / "out";
    job.format = OutputFormat::Jpeg;
    job.selection = PictureSelection::Images;
    SaveResult result = SaveRun(job, source, control).run();
    ASSERT_EQ(result.picturesWritten, 2);

    char name[40];
    std::snprintf(name, sizeof name, "photos-image-%04d.jpg", first);
    // Compares bytes, not pixels: a decoded and re-encoded file could look nearly the same and
    // would still fail here.
    EXPECT_EQ(test::readFile(dir / "out" / name), baseline);
    std::snprintf(name, sizeof name, "photos-image-%04d.jpg", second);
    std::string reencoded = test::readFile(dir / "out" / name);
    EXPECT_NE(reencoded, progressive);
    EXPECT_FALSE(QImage(QString::fromStdString((dir / "out" / name).string())).isNull());
}

TEST_F(SaveRunEngineCase, DamagedFileGivesItsImagesThroughTheRecovery) {
    // The page tree node garbled: the library refuses the file; the rebuild without page
    // objects brings both images back, and no stand-in page.
    std::string bytes = test::readFile(makePdf(dir / "doc.pdf"));
    // replace() throws std::out_of_range when find() returns npos, so the test fails rather than
    // running on an intact file if the builder ever writes the page tree differently.
    bytes.replace(bytes.find("/Type /Pages /Kids ["), 20, "/Type /Pa\x01es /K\x02ds ");
    test::writeFile(dir / "damaged.pdf", bytes);
    std::filesystem::create_directories(dir / "out");
    SaveJob job;
    job.pdfs = {dir / "damaged.pdf"};
    job.destination = dir / "out";
    job.format = OutputFormat::Png;
    SaveResult result = SaveRun(job, source, control).run();

    EXPECT_TRUE(result.files[0].recoveryRan);
    EXPECT_EQ(result.files[0].status, Status::Written);
    // The names still carry the object numbers 3 and 4 after the rebuild, and the absence of a
    // damaged-page entry is the check that no page was made up.
    EXPECT_EQ(test::folderEntries(dir / "out"),
              (std::vector<std::string>{"damaged-image-0003.png", "damaged-image-0004.png"}));
}

// A locked file is opened with the password the provider gives, asked again while the answer
// is wrong; without an answer, or without a provider, it is skipped as locked, and no recovery
// runs on it.
struct PasswordRunCase {
    const char *name;
    // One entry per call to the provider. nullopt stands for a declined prompt, and a call past
    // the end is declined too.
    std::vector<std::optional<std::string>> answers;
    Status status;
    std::vector<bool> retries; // the provider's retry argument, call by call
    bool provider = true;
};

class SaveRunPasswordTest : public ::testing::TestWithParam<PasswordRunCase>,
                            protected EngineFixture {};

TEST_P(SaveRunPasswordTest, ProviderIsAskedUntilTheFileOpensOrIsSkipped) {
    const PasswordRunCase &c = GetParam();
    PdfBuilder pdf;
    // No page draws it; as object 3 it gives locked-image-0003.png, the name counted at the end.
    pdf.addRgbImage(2, 2, PdfBuilder::gradient(2, 2, 3));
    pdf.encrypt("secret");
    pdf.write(dir / "locked.pdf");
    std::filesystem::create_directories(dir / "out");
    SaveJob job;
    job.pdfs = {dir / "locked.pdf", makePdf(dir / "open.pdf")};
    job.destination = dir / "out";
    job.workers = 2;
    std::vector<bool> retries;
    std::mutex mutex;
    std::size_t next = 0;
    // Runs inside the save run, possibly on a worker thread, hence the lock around the shared
    // retries and next. It captures locals by reference, so they have to outlive run().
    auto passwordAnswers = [&](const std::filesystem::path &file,
                               bool retry) -> std::optional<platform::Password> {
        std::lock_guard lock(mutex);
        EXPECT_EQ(file, dir / "locked.pdf");
        retries.push_back(retry);
        // With the answers "nope", "secret", the first call has next 0 and gives "nope", the
        // second has next 1 and gives "secret", and a third would find next 2 past the end and
        // decline.
        if (next >= c.answers.size() || !c.answers[next]) {
            ++next;
            return std::nullopt;
        }
        return platform::Password(*c.answers[next++]);
    };
    if (c.provider)
        job.passwordProvider = passwordAnswers;
    const tt::test::CapturedLog quiet;
    SaveResult result = SaveRun(job, source, control).run();

    EXPECT_EQ(result.status, SaveResult::Status::Completed);
    const FileOutcome &locked = result.files[0];
    EXPECT_EQ(locked.status, c.status);
    // The cases in this table fail only for want of the right password, so Failed and
    // needsPassword must agree.
    EXPECT_EQ(locked.needsPassword, c.status == Status::Failed);
    if (c.status == Status::Failed) {
        EXPECT_NE(locked.reason.find("password"), std::string::npos) << locked.reason;
    }
    EXPECT_FALSE(locked.recoveryRan);
    // Pins the number of calls as well as the flag: false on the first, true after a wrong answer,
    // and no calls at all without a provider.
    EXPECT_EQ(retries, c.retries);
    EXPECT_EQ(result.files[1].status, Status::Written); // the other file is not held up
    const auto written = test::folderEntries(dir / "out");
    EXPECT_EQ(std::count(written.begin(), written.end(), "locked-image-0003.png"),
              c.status == Status::Written ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, SaveRunPasswordTest,
    ::testing::Values(
        PasswordRunCase{"Right", {"secret"}, Status::Written, {false}},
        PasswordRunCase{"WrongThenRight", {"nope", "secret"}, Status::Written, {false, true}},
        PasswordRunCase{"Cancelled", {std::nullopt}, Status::Failed, {false}},
        PasswordRunCase{
            "WrongThenCancelled", {"nope", std::nullopt}, Status::Failed, {false, true}},
        PasswordRunCase{"NoProvider", {}, Status::Failed, {}, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SaveRunEngineCase, BesideSourceAndSameNamesFromTwoFolders) {
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    SaveJob job;
    // Both files yield the same three names, which is harmless beside the sources but collides in
    // the shared folder further down.
    job.pdfs = {makePdf(dir / "a/doc.pdf"), makePdf(dir / "b/doc.pdf")};
    job.besideSource = true;
    job.format = OutputFormat::Gif;
    job.workers = 2;
    SaveResult result = SaveRun(job, source, control).run();
    EXPECT_EQ(result.picturesWritten, 6);
    for (const char *folder : {"a", "b"})
        EXPECT_EQ(test::folderEntries(dir / folder),
                  (std::vector<std::string>{"doc-image-0003.gif", "doc-image-0004.gif",
                                            "doc-page-001.gif", "doc.pdf"}))
            << folder;

    // Into one folder: all six kept.
    std::filesystem::create_directories(dir / "one");
    job.besideSource = false;
    job.destination = dir / "one";
    EXPECT_EQ(SaveRun(job, source, control).run().picturesWritten, 6);
    // Counts the entries rather than naming them: six files show that neither doc.pdf overwrote
    // the other's pictures, and which of them got the plain names is left open.
    EXPECT_EQ(test::folderEntries(dir / "one").size(), 6u);
}

TEST_F(SaveRunEngineCase, StopKeepsWhatWasWritten) {
    class StopAfterFirst : public SaveRunObserver {
    public:
        explicit StopAfterFirst(platform::RunControl &control) : m_control(control) {}
        // Called from within the run after the first picture, so the stop comes with work still
        // left in the first PDF.
        void pictureWritten(std::size_t, const std::filesystem::path &) override {
            m_control.request_stop();
        }

    private:
        platform::RunControl &m_control;
    } observer(control);
    std::filesystem::create_directories(dir / "out");
    SaveJob job;
    job.pdfs = {makePdf(dir / "one.pdf"), makePdf(dir / "two.pdf")};
    job.destination = dir / "out";
    job.format = OutputFormat::Bmp;
    SaveResult result = SaveRun(job, source, control).run(&observer);
    EXPECT_EQ(result.status, SaveResult::Status::Stopped);
    EXPECT_EQ(result.picturesWritten, 1);
    EXPECT_EQ(result.files[0].status, Status::Stopped);
    // workers is left at its default here. With a second worker this file could have started
    // before the stop, and neither this status nor the exact count of one picture could be relied
    // on.
    EXPECT_EQ(result.files[1].status, Status::NotStarted);
    // The page is written ahead of the images, so it is the one picture kept.
    EXPECT_EQ(test::folderEntries(dir / "out"), (std::vector<std::string>{"one-page-001.bmp"}));
}

// A stop requested while the recovery's raw scan runs ends the scan there: neither rebuild
// follows and the run reports the stop.
TEST_F(SaveRunEngineCase, StopDuringTheRawScanEndsTheRecovery) {
    class StopInTheScan : public SaveRunObserver {
    public:
        explicit StopInTheScan(platform::RunControl &control) : m_control(control) {}
        void pictureProgressRange(std::size_t, int lower, int upper) override {
            ranges.emplace_back(lower, upper);
        }
        void pictureProgressPosition(std::size_t, int position) override {
            // Leaves out the ends 0 and 1000, so that only a report from the middle of a pass
            // triggers the stop. Later reports ask again and are counted.
            if (position > 0 && position < 1000) {
                ++scanReports;
                m_control.request_stop();
            }
        }
        std::vector<std::pair<int, int>> ranges;
        int scanReports = 0;

    private:
        platform::RunControl &m_control;
    } observer(control);
    // An image object without data, which gives no picture, then 3 MB of lines that end where
    // the scan reports its progress (every 10,000 bytes): about 300 reports for the whole
    // scan, a few for the stretch before it looks at the control again.
    std::string bytes = "%PDF-1.4\n1 0 obj\n<< /Type /XObject /Subtype /Image >>\nendobj\n";
    // The text so far is 61 bytes, so this PDF comment line takes 1 + 9937 + 1 and ends at byte
    // 10,000 exactly. Each line added after it is 10,000 bytes long, which keeps the line ends on
    // multiples of that.
    bytes += "%" + std::string(9998 - bytes.size(), 'x') + "\n";
    while (bytes.size() < 3000000)
        bytes += "%" + std::string(9998, 'x') + "\n";
    test::writeFile(dir / "damaged.pdf", bytes);
    std::filesystem::create_directories(dir / "out");
    SaveJob job;
    job.pdfs = {dir / "damaged.pdf"};
    job.destination = dir / "out";
    SaveResult result = SaveRun(job, source, control).run(&observer);

    EXPECT_EQ(result.status, SaveResult::Status::Stopped);
    EXPECT_TRUE(result.files[0].recoveryRan);
    EXPECT_LE(observer.scanReports, 8) << "the scan went on after the stop";
    ASSERT_FALSE(observer.ranges.empty());
    EXPECT_EQ(observer.ranges.back(), std::make_pair(0, 1000)) << "a rebuilt PDF had its pass";
    EXPECT_TRUE(test::folderEntries(dir / "out").empty());
}

TEST_F(SaveRunEngineCase, DamagedFileGivesItsImagesThroughTheRecoveryInEveryFormat) {
    // The page tree node garbled: the library refuses the file, the recovery rebuilds it.
    std::string bytes = test::readFile(makePdf(dir / "source.pdf"));
    bytes.replace(bytes.find("/Type /Pages /Kids ["), 20, "/Type /Pa\x01es /K\x02ds ");
    test::writeFile(dir / "damaged.pdf", bytes);
    for (OutputFormat format :
         {OutputFormat::Png, OutputFormat::Jpeg, OutputFormat::Bmp, OutputFormat::Gif}) {
        const std::string ext(extensionOf(format));
        const std::filesystem::path out = dir / ext;
        std::filesystem::create_directories(out);
        SaveJob job;
        job.pdfs = {dir / "damaged.pdf"};
        job.destination = out;
        job.format = format;
        // source and control serve all four runs, so this relies on a run leaving both usable for
        // the next one.
        SaveResult result = SaveRun(job, source, control).run();
        ASSERT_EQ(result.status, SaveResult::Status::Completed) << result.message;
        EXPECT_TRUE(result.files[0].recoveryRan);
        EXPECT_EQ(result.files[0].status, Status::Written) << result.files[0].reason;
        EXPECT_EQ(test::folderEntries(out), (std::vector<std::string>{"damaged-image-0003." + ext,
                                                                      "damaged-image-0004." + ext}))
            << ext;
        // The right names alone would also pass with unreadable files, so each one is decoded too.
        for (const std::string &name : test::folderEntries(out))
            EXPECT_FALSE(QImage(QString::fromStdString((out / name).string())).isNull()) << name;
    }
}

} // namespace
} // namespace tt::save
