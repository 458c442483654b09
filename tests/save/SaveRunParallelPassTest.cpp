// One PDF spread over several threads of a save run: the same files, pixels and order of
// reports as on one thread, a stop that keeps only whole pictures, and damage that stays with
// its page. Real PDFs built in code, the real engine, real files on disk.
#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SaveTestSupport.h"
#include "platform/RunControl.h"
#include "save/EnginePictureSource.h"
#include "save/SaveRun.h"
#include "support/PdfBuilder.h"
#include "support/TempDir.h"

namespace tt::save {

namespace {

using test::PdfBuilder;
namespace fs = std::filesystem;

// A page of its own size showing one image and a square of its own colour.
void addPageWithImage(PdfBuilder &pdf, int image, int index) {
    const double side = 120 + 17 * (index % 7);
    pdf.addPage(PdfBuilder::fillRect((index % 3) / 2.0, (index % 5) / 4.0, 0.5, 10, 10, 40, 30) +
                    PdfBuilder::drawImage("Im1", 30, 30, 60, 45),
                {.width = side, .height = side + 11 * (index % 4), .xobjects = {{"Im1", image}}});
}

struct Fixture {
    const char *name;
    std::function<void(PdfBuilder &)> build;
    bool alpha = false;
};

const std::vector<Fixture> &fixtures() {
    static const std::vector<Fixture> all = {
        {"gray",
         [](PdfBuilder &pdf) {
             for (int i = 0; i < 3; ++i)
                 addPageWithImage(pdf, pdf.addGrayImage(40, 30, PdfBuilder::pattern(40, 30, 1, i)),
                                  i);
         }},
        {"rgb",
         [](PdfBuilder &pdf) {
             for (int i = 0; i < 3; ++i)
                 addPageWithImage(pdf, pdf.addRgbImage(40, 30, PdfBuilder::pattern(40, 30, 3, i)),
                                  i);
         }},
        {"cmyk",
         [](PdfBuilder &pdf) {
             for (int i = 0; i < 3; ++i)
                 addPageWithImage(pdf, pdf.addCmykImage(40, 30, PdfBuilder::pattern(40, 30, 4, i)),
                                  i);
         }},
        {"indexed",
         [](PdfBuilder &pdf) {
             const std::string palette("\x00\x00\x00\xff\x00\x00\x00\xff\x00\x10\x20\xf0", 12);
             for (int i = 0; i < 3; ++i) {
                 std::string indices = PdfBuilder::pattern(40, 30, 1, i);
                 for (char &c : indices)
                     c = static_cast<char>(static_cast<unsigned char>(c) % 4);
                 addPageWithImage(pdf, pdf.addIndexedImage(40, 30, palette, indices), i);
             }
         }},
        {"onebit",
         [](PdfBuilder &pdf) {
             for (int i = 0; i < 3; ++i) {
                 PdfBuilder::ImageParams bits;
                 bits.width = 40;
                 bits.height = 30;
                 bits.colorSpace = "/DeviceGray";
                 bits.bitsPerComponent = 1;
                 bits.samples = PdfBuilder::pattern(5, 30, 1, i);
                 addPageWithImage(pdf, pdf.addImage(bits), i);
             }
         }},
        {"stencil",
         [](PdfBuilder &pdf) {
             for (int i = 0; i < 3; ++i)
                 addPageWithImage(pdf, pdf.addStencilMask(40, 30, PdfBuilder::pattern(5, 30, 1, i)),
                                  i);
         }},
        {"softmask",
         [](PdfBuilder &pdf) {
             for (int i = 0; i < 3; ++i)
                 addPageWithImage(
                     pdf,
                     pdf.addRgbImageWithSoftMask(40, 30, PdfBuilder::pattern(40, 30, 3, i),
                                                 PdfBuilder::pattern(40, 30, 1, i + 9)),
                     i);
         },
         true},
        {"rgb16",
         [](PdfBuilder &pdf) {
             for (int i = 0; i < 3; ++i) {
                 PdfBuilder::ImageParams deep;
                 deep.width = 40;
                 deep.height = 30;
                 deep.bitsPerComponent = 16;
                 deep.samples = PdfBuilder::pattern(40, 30, 6, i);
                 addPageWithImage(pdf, pdf.addImage(deep), i);
             }
         }},
        // One thread takes it in bands of rows, several threads whole.
        {"tallerthanaband",
         [](PdfBuilder &pdf) {
             addPageWithImage(pdf, pdf.addRgbImage(64, 5000, PdfBuilder::pattern(64, 5000, 3, 1)),
                              0);
             addPageWithImage(pdf,
                              pdf.addGrayImage(300, 4000, PdfBuilder::pattern(300, 4000, 1, 2)), 1);
         }},
        {"manypages",
         [](PdfBuilder &pdf) {
             for (int i = 0; i < 40; ++i)
                 addPageWithImage(
                     pdf, pdf.addRgbImage(16 + i, 12, PdfBuilder::pattern(16 + i, 12, 3, i)), i);
         }},
    };
    return all;
}

// The order in which pictures were reported written, by file name.
class WrittenOrder : public SaveRunObserver {
public:
    void pictureWritten(std::size_t, const fs::path &path) override {
        std::lock_guard lock(m_mutex);
        names.push_back(path.filename().string());
    }
    std::vector<std::string> names;

private:
    std::mutex m_mutex;
};

// The same names, and in each file the same picture: a thread may hold a picture whole where
// one thread streams it in bands, and the two compress differently.
::testing::AssertionResult samePictures(const std::map<std::string, std::string> &a,
                                        const std::map<std::string, std::string> &b) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " files against " << b.size();
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first)
            return ::testing::AssertionFailure() << i->first << " against " << j->first;
        const auto decode = [](const std::string &bytes) {
            return QImage::fromData(
                QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
        };
        QImage x = decode(i->second), y = decode(j->second);
        // Converted only when the forms differ: Qt converts a large picture on threads of its
        // own, which the thread checker can't see into.
        if (x.format() != y.format()) {
            x.convertTo(QImage::Format_RGBA8888);
            y.convertTo(QImage::Format_RGBA8888);
        }
        if (x.isNull() || x != y)
            return ::testing::AssertionFailure() << i->first << " differs";
    }
    return ::testing::AssertionSuccess();
}

struct Saved {
    SaveResult result;
    std::vector<std::string> order;
    std::map<std::string, std::string> files; // name to bytes
};

class SaveRunParallelPass : public ::testing::TestWithParam<std::size_t> {
protected:
    Saved save(const fs::path &pdf, int workers, const std::string &folder, bool alpha,
               PictureSelection selection = PictureSelection::Both) {
        const fs::path out = dir / folder;
        fs::create_directories(out);
        SaveJob job;
        job.pdfs = {pdf};
        job.destination = out;
        job.workers = workers;
        job.alpha = alpha;
        job.selection = selection;
        WrittenOrder observer;
        Saved saved;
        saved.result = SaveRun(job, source, control).run(&observer);
        saved.order = observer.names;
        for (const std::string &name : test::folderEntries(out))
            saved.files[name] = test::readFile(out / name);
        return saved;
    }

    test::TempDir dir{"tt-saverun-parallel"};
    EnginePictureSource source;
    platform::RunControl control;
};

// Every picture of every fixture, on two and four threads: the same names, the same pixels and
// the same order of reports as on one.
TEST_P(SaveRunParallelPass, SameFilesAndOrderAsOneThread) {
    const Fixture &fixture = fixtures()[GetParam()];
    PdfBuilder pdf;
    fixture.build(pdf);
    const fs::path file = dir / (std::string(fixture.name) + ".pdf");
    pdf.write(file);

    const Saved one = save(file, 1, "j1", fixture.alpha);
    ASSERT_EQ(one.result.status, SaveResult::Status::Completed) << one.result.message;
    ASSERT_EQ(one.result.files[0].status, FileOutcome::Status::Written);
    // Every page and every image (masks used as alpha are no pictures of their own).
    EXPECT_EQ(one.files.size(), 2u * static_cast<std::size_t>(pdf.pageCount()));
    for (int workers : {2, 4}) {
        const Saved many = save(file, workers, "j" + std::to_string(workers), fixture.alpha);
        EXPECT_EQ(many.result.status, SaveResult::Status::Completed) << workers;
        EXPECT_EQ(many.result.picturesWritten, one.result.picturesWritten) << workers;
        EXPECT_EQ(many.order, one.order) << workers;
        EXPECT_TRUE(samePictures(many.files, one.files)) << workers << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SaveRunParallelPass,
                         ::testing::Range<std::size_t>(0, fixtures().size()),
                         [](const auto &info) { return std::string(fixtures()[info.param].name); });

class SaveRunParallelPassCase : public SaveRunParallelPass {};

// A stop requested in the middle of a file on several threads: what was reported written is
// there and whole, nothing else is (no unnamed or hidden file left behind), and the rest of
// the file is not done.
TEST_F(SaveRunParallelPassCase, StopMidFileKeepsWholePicturesOnly) {
    class StopAfter : public SaveRunObserver {
    public:
        explicit StopAfter(platform::RunControl &control) : m_control(control) {}
        void pictureWritten(std::size_t, const fs::path &path) override {
            written.push_back(path.filename().string());
            if (written.size() == 5)
                m_control.request_stop();
        }
        std::vector<std::string> written;

    private:
        platform::RunControl &m_control;
    } observer(control);
    PdfBuilder pdf;
    fixtures().back().build(pdf);
    pdf.write(dir / "many.pdf");
    fs::create_directories(dir / "out");
    SaveJob job;
    job.pdfs = {dir / "many.pdf"};
    job.destination = dir / "out";
    job.workers = 4;
    job.selection = PictureSelection::Pages;
    const SaveResult result = SaveRun(job, source, control).run(&observer);

    EXPECT_EQ(result.status, SaveResult::Status::Stopped);
    EXPECT_EQ(result.files[0].status, FileOutcome::Status::Stopped);
    EXPECT_EQ(result.picturesWritten, 5);
    EXPECT_EQ(observer.written, (std::vector<std::string>{"many-page-001.png", "many-page-002.png",
                                                          "many-page-003.png", "many-page-004.png",
                                                          "many-page-005.png"}));
    EXPECT_EQ(test::folderEntries(dir / "out"), observer.written);
    for (const std::string &name : observer.written)
        EXPECT_FALSE(QImage(QString::fromStdString((dir / "out" / name).string())).isNull())
            << name;
}

// A write failure in the middle of a file on several threads (the destination taken away
// after the first picture, as an unplugged disk does): the run ends with the failure, on the
// file, and nothing more is written. The failure is met while the other threads ask whether
// to go on with the next page, so the run is repeated to meet that moment many times.
TEST_F(SaveRunParallelPassCase, WriteFailureMidFileEndsTheRunOnEveryThread) {
    PdfBuilder pdf;
    for (int i = 0; i < 12; ++i)
        addPageWithImage(pdf, pdf.addGrayImage(12, 9, PdfBuilder::pattern(12, 9, 1, i)), i);
    pdf.write(dir / "many.pdf");
    class TakeAwayFolder : public SaveRunObserver {
    public:
        explicit TakeAwayFolder(fs::path folder) : m_folder(std::move(folder)) {}
        void pictureWritten(std::size_t, const fs::path &) override {
            if (++written == 1)
                fs::remove_all(m_folder);
        }
        // Reports take a moment, as the save page's do while its UI thread is busy: the
        // failed picture's report keeps its thread while the others ask about the next page.
        void pictureProgressPosition(std::size_t, int) override {
            if (written > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        int written = 0;

    private:
        fs::path m_folder;
    };
    for (int round = 0; round < 12; ++round) {
        const fs::path out = dir / ("out" + std::to_string(round));
        fs::create_directories(out);
        SaveJob job;
        job.pdfs = {dir / "many.pdf"};
        job.destination = out;
        job.workers = 4;
        job.selection = PictureSelection::Pages;
        TakeAwayFolder observer(out);
        const SaveResult result = SaveRun(job, source, control).run(&observer);

        ASSERT_EQ(result.status, SaveResult::Status::WriteFailed) << round;
        EXPECT_NE(result.message.find("No such file or directory"), std::string::npos)
            << result.message;
        EXPECT_EQ(result.files[0].cut, FileOutcome::Cut::WriteError) << round;
        EXPECT_EQ(result.files[0].status, FileOutcome::Status::Failed) << round;
        EXPECT_EQ(result.picturesWritten, 1) << round;
        EXPECT_EQ(observer.written, 1) << round;
        EXPECT_FALSE(fs::exists(out)) << round;
    }
}

// A page too large to render among good ones: counted as failed, and every other page and
// image is written as on one thread.
TEST_F(SaveRunParallelPassCase, DamagedPageAmongGoodOnesIsSkipped) {
    PdfBuilder pdf;
    for (int i = 0; i < 6; ++i)
        addPageWithImage(pdf, pdf.addRgbImage(20, 10, PdfBuilder::pattern(20, 10, 3, i)), i);
    // 14400 points at ten units each: a render of 144000 pixels square.
    std::string bytes = pdf.build();
    const std::string box = "/MediaBox [0 0 171 204]"; // the fourth page's, index 3
    ASSERT_NE(bytes.find(box), std::string::npos);
    bytes.replace(bytes.find(box), box.size(), "/MediaBox [0 0 14400 14400] /UserUnit 10");
    test::writeFile(dir / "one-bad.pdf", bytes);

    const Saved one = save(dir / "one-bad.pdf", 1, "j1", false);
    const Saved two = save(dir / "one-bad.pdf", 2, "j2", false);
    for (const Saved *saved : {&one, &two}) {
        EXPECT_EQ(saved->result.files[0].status, FileOutcome::Status::Written);
        // Beyond what even a render in bands can make: left out as too large.
        EXPECT_EQ(saved->result.files[0].tooLarge, 1);
        EXPECT_EQ(saved->result.files[0].pagesWritten, 5);
        EXPECT_FALSE(saved->files.contains("one-bad-page-004.png"));
    }
    EXPECT_EQ(two.order, one.order);
    EXPECT_TRUE(samePictures(two.files, one.files));
}

// A batch's last file takes the threads the finished files left: the files are those of a
// one-thread run.
TEST_F(SaveRunParallelPassCase, BatchTailMatchesOneThread) {
    std::vector<fs::path> pdfs;
    for (int f = 0; f < 3; ++f) {
        PdfBuilder pdf;
        for (int i = 0; i < 5 + f; ++i)
            addPageWithImage(pdf, pdf.addGrayImage(12, 9, PdfBuilder::pattern(12, 9, 1, i + f)), i);
        pdfs.push_back(dir / ("batch" + std::to_string(f) + ".pdf"));
        pdf.write(pdfs.back());
    }
    std::map<std::string, std::string> first;
    for (int workers : {1, 2, 3}) {
        const fs::path out = dir / ("out" + std::to_string(workers));
        fs::create_directories(out);
        SaveJob job;
        job.pdfs = pdfs;
        job.destination = out;
        job.workers = workers;
        const SaveResult result = SaveRun(job, source, control).run();
        EXPECT_EQ(result.status, SaveResult::Status::Completed);
        std::map<std::string, std::string> files;
        for (const std::string &name : test::folderEntries(out))
            files[name] = test::readFile(out / name);
        EXPECT_EQ(files.size(), 2u * (5 + 6 + 7));
        if (workers == 1)
            first = files;
        else
            EXPECT_TRUE(samePictures(files, first)) << workers;
    }
}

} // namespace

} // namespace tt::save
