// The save job over a picture source that reads its script from the "PDF" file itself, so every
// case shows in the test what the file gives. The end-to-end tests over real PDFs live apart.
#include <gtest/gtest.h>

#include <QImage>
#include <atomic>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "SaveTestSupport.h"
#include "platform/RunControl.h"
#include "save/SaveRun.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace tt::save {

using imaging::extensionOf;
using imaging::OutputFormat;
namespace {

using Kind = extraction::ExtractedPicture::Kind;
using Status = FileOutcome::Status;

// Script words: pages=N images=N (pictures of the pass), recover=N (the pass gives nothing,
// the recovery stage gives N images), refuse=N (pictures no encoder takes), side=N (pixels),
// closed (the document does not open), throw, await=NAME (the pass first waits until the pass
// of the file NAME has begun).
class ScriptedSource : public PictureSource {
public:
    // Both counters are atomic because a run with several workers calls the source from several
    // threads at once. They go up on entry, before a script can throw or wait, so a count of 0
    // proves that the stage was not entered at all.
    std::atomic<int> passes{0};
    std::atomic<int> recoveries{0};

    // The thread whose pass works on the file (by its name); none before its pass began.
    std::thread::id workerOf(const std::string &name) {
        // A default-constructed thread id equals that of no running thread, so a caller that
        // compares the result with its own id gets false until the pass has registered the file.
        std::lock_guard lock(m_workersMutex);
        const auto found = m_workers.find(name);
        return found == m_workers.end() ? std::thread::id() : found->second;
    }

    // The steps come in a fixed order: register the thread, wait for another file, throw, give up
    // as unreadable, then hand over pages, images and refused pictures. The selection is not
    // looked at, so in the tests that choose pages or images it is the run that must drop the
    // rest.
    PassOutcome extractionPass(const std::filesystem::path &pdf, PictureSelection,
                               extraction::PassObserver &observer) override {
        ++passes;
        {
            // The lock ends with this block. The wait below calls workerOf, which takes the same
            // mutex, so holding it longer would deadlock this thread and keep the awaited file
            // from registering. The key is the bare file name: two PDFs of the same name in
            // different folders share one entry, and the later pass replaces the earlier.
            std::lock_guard lock(m_workersMutex);
            m_workers[pdf.filename().string()] = std::this_thread::get_id();
        }
        Script s = read(pdf);
        // The result of the wait is not looked at: if the other pass has not begun when the time
        // is up, this one goes on, and the test fails on its own checks instead of hanging.
        if (!s.await.empty())
            test::waitUntil([&] { return workerOf(s.await) != std::thread::id(); },
                            std::chrono::seconds(10));
        if (s.throws)
            throw std::runtime_error("scripted failure");
        // An empty outcome returned before any progress is reported, so a damaged file shows just
        // the recovery's range in the recorded progress and none for the pass.
        if (s.recover > 0 || s.closed)
            return {};
        observer.setProgressRange(0, s.pages);
        // The stop is asked about before a page is handed over, never in the middle of one. A stop
        // requested while page 2 is being reported therefore ends the loop before page 3. Progress
        // counts pages alone: pages=1 gives the range 0..1 and then position 1, and images do not
        // move it.
        for (int p = 1; p <= s.pages && observer.keepRunning(); ++p) {
            hand(observer, Kind::Page, p, s.side, 4);
            observer.setProgressPosition(p);
        }
        // Image numbers start at 10 here, at 20 in the recovery and at 100 for refused pictures,
        // so a file name tells which stage gave the picture: images=1 becomes image-0010.
        for (int i = 0; i < s.images && observer.keepRunning(); ++i)
            hand(observer, Kind::Image, 10 + i, s.side, 4);
        // These claim 3 components where the others claim 4, and the run is expected to count them
        // as skipped, not to fail the file.
        for (int i = 0; i < s.refuse && observer.keepRunning(); ++i)
            hand(observer, Kind::Image, 100 + i, s.side, 3);
        // The first value tells that the document could be read. A run for images only over a file
        // with pages relies on it: nothing gets written, yet no recovery may start.
        return {true, s.pages};
    }

    extraction::RecoveryStage::Outcome recoveryStage(const std::filesystem::path &pdf,
                                                     PictureSelection,
                                                     extraction::PassObserver &observer,
                                                     const platform::RunControl &) override {
        // The three positions are reported before the first picture, so the recorded progress of a
        // recovery is the same however many pictures it gives. A closed script has recover=0 and
        // so ends with no pictures and no rebuild, which the run must report as a failed file.
        ++recoveries;
        Script s = read(pdf);
        observer.setProgressRange(0, 1000);
        for (int perMille : {250, 500, 1000})
            observer.setProgressPosition(perMille);
        for (int i = 0; i < s.recover && observer.keepRunning(); ++i)
            hand(observer, Kind::Image, 20 + i, s.side, 4);
        return {.pictures = s.recover, .objectsRebuild = s.recover > 0};
    }

private:
    // Guards m_workers, which passes fill on their own threads while waiting passes and observer
    // callbacks look into it through workerOf.
    std::mutex m_workersMutex;
    std::map<std::string, std::thread::id> m_workers;

    // The defaults are what an empty script means: a readable document without pages or images.
    // Pictures are 4 pixels square unless side says otherwise.
    struct Script {
        int pages = 0, images = 0, recover = 0, refuse = 0, side = 4;
        bool closed = false, throws = false;
        std::string await;
    };

    // Words are split at white space, so spaces added to a script make the file larger without
    // changing what it says; the test of the largest files relies on that. A word with an unknown
    // key is passed over.
    static Script read(const std::filesystem::path &pdf) {
        Script s;
        std::istringstream in(test::readFile(pdf));
        std::string word;
        while (in >> word) {
            auto eq = word.find('=');
            // Only a value made of digits is converted. A bare word such as closed has no equals
            // sign, and await=middle.pdf holds letters; both get value 0 and never reach stoi,
            // which would throw on them. For a bare word the key is the whole word, since substr
            // up to npos takes everything.
            const bool number = eq != std::string::npos &&
                                word.find_first_not_of("0123456789", eq + 1) == std::string::npos;
            int value = number ? std::stoi(word.substr(eq + 1)) : 0;
            std::string key = word.substr(0, eq);
            if (key == "pages")
                s.pages = value;
            else if (key == "images")
                s.images = value;
            else if (key == "recover")
                s.recover = value;
            else if (key == "refuse")
                s.refuse = value;
            else if (key == "side")
                s.side = value;
            else if (key == "closed")
                s.closed = true;
            else if (key == "throw")
                s.throws = true;
            else if (key == "await")
                s.await = word.substr(eq + 1);
        }
        return s;
    }

    static void hand(extraction::PassObserver &observer, Kind kind, int number, int side, int n) {
        // The pixmap is local and is gone when this method returns, while the picture holds just a
        // view of it. An observer must therefore be done with the pixels, or have its own copy, by
        // the time pictureReady returns.
        test::OwnedPixmap pixmap = test::makeRgbaPixmap(side, side, false);
        extraction::ExtractedPicture picture;
        picture.kind = kind;
        picture.number = number;
        picture.pixmap = pixmap.view();
        // The component count is changed on the view alone, after the pixels were made, so a
        // picture can claim a form that its pixmap was not built in.
        picture.pixmap.n = n;
        observer.pictureReady(picture);
    }
};

// Records what the run reports and checks that no two calls overlap.
class RecordingObserver : public SaveRunObserver {
public:
    // The plain vectors have no lock of their own. They rely on the very promise under test, that
    // the run never makes two observer calls at once; the tests read them after the run or from
    // inside a callback.
    std::vector<std::size_t> started;
    std::vector<std::size_t> finishedCounts;
    std::vector<std::string> progress;
    std::vector<std::filesystem::path> written;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // Both hooks run while the guard is still held. A hook that waits thus keeps its call open,
    // and a second call arriving in the meantime is caught as an overlap.
    std::function<void()> onPictureWritten;
    std::function<void(std::size_t file)> onProgressRange;

    void fileStarted(std::size_t file, const std::filesystem::path &, std::size_t,
                     std::size_t) override {
        Guard g(*this);
        started.push_back(file);
    }
    void fileFinished(std::size_t, const FileOutcome &, std::size_t finished,
                      std::size_t) override {
        Guard g(*this);
        finishedCounts.push_back(finished);
    }
    void pictureProgressRange(std::size_t file, int lower, int upper) override {
        Guard g(*this);
        // The file's index is left out of the text, so the recorded list can be compared as a
        // whole only where one file is worked on at a time.
        progress.push_back("range " + std::to_string(lower) + ".." + std::to_string(upper));
        if (onProgressRange)
            onProgressRange(file);
    }
    void pictureProgressPosition(std::size_t, int position) override {
        Guard g(*this);
        progress.push_back(std::to_string(position));
    }
    void pictureWritten(std::size_t, const std::filesystem::path &path) override {
        Guard g(*this);
        // The path is stored before the hook runs, so the hook finds the picture being reported
        // already counted in written.
        written.push_back(path);
        if (onPictureWritten)
            onPictureWritten();
    }

private:
    struct Guard {
        explicit Guard(RecordingObserver &o) : o(o) {
            // fetch_add returns the value from before: 0 for a call that is alone, 1 or more when
            // another call has not left yet. The flag is never set back, so one overlap anywhere
            // in a run is enough to fail the check at its end.
            if (o.inside.fetch_add(1) != 0)
                o.overlapped = true;
        }
        ~Guard() { o.inside.fetch_sub(1); }
        RecordingObserver &o;
    };
};

// One control serves each run that a test makes. Since a run never clears a stop, a test that
// requests one cannot use the same control for a further run that should complete.
class SaveRunTest : public ::testing::Test {
protected:
    test::TempDir dir{"tt-saverun"};
    platform::RunControl control;
    ScriptedSource source;

    // Inputs go below in/, apart from the out folder, so a listing of out shows nothing but what
    // the run wrote. Parent folders are made as needed, which lets two PDFs share a name in
    // different folders.
    std::filesystem::path pdf(const std::string &relative, const std::string &script) {
        std::filesystem::path path = dir / ("in/" + relative);
        std::filesystem::create_directories(path.parent_path());
        test::writeFile(path, script);
        return path;
    }
    std::filesystem::path out() {
        std::filesystem::create_directories(dir / "out");
        return dir / "out";
    }
    // BMP is the default because it is not compressed: the size of a file follows from the
    // picture's width and height, as the full-disk test needs.
    SaveJob job(std::vector<std::filesystem::path> pdfs, std::filesystem::path destination,
                OutputFormat format = OutputFormat::Bmp) {
        SaveJob j;
        j.pdfs = std::move(pdfs);
        j.destination = std::move(destination);
        j.format = format;
        return j;
    }
};

TEST_F(SaveRunTest, WritesEveryPictureNamedAfterItsPdf) {
    SaveJob j = job({pdf("first.pdf", "pages=2 images=1"), pdf("second.pdf", "images=2")}, out());
    RecordingObserver observer;
    SaveResult result = SaveRun(j, source, control).run(&observer);

    EXPECT_EQ(result.status, SaveResult::Status::Completed);
    EXPECT_EQ(result.picturesWritten, 5);
    ASSERT_EQ(result.files.size(), 2u);
    EXPECT_EQ(result.files[0].status, Status::Written);
    EXPECT_EQ(result.files[0].picturesWritten, 3);
    EXPECT_EQ(result.files[1].picturesWritten, 2);
    EXPECT_EQ(test::folderEntries(out()),
              (std::vector<std::string>{"first-image-0010.bmp", "first-page-001.bmp",
                                        "first-page-002.bmp", "second-image-0010.bmp",
                                        "second-image-0011.bmp"}));
    // A file with the right name could still be cut short or empty, so each one is decoded as
    // well.
    for (const auto &name : test::folderEntries(out()))
        EXPECT_FALSE(QImage(QString::fromStdString((out() / name).string())).isNull()) << name;
    EXPECT_EQ(observer.started, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(observer.finishedCounts, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(observer.written.size(), 5u);
    EXPECT_EQ(source.recoveries, 0);
}

TEST_F(SaveRunTest, SelectionKeepsOnlyPagesOrOnlyImages) {
    std::filesystem::path file = pdf("mixed.pdf", "pages=2 images=3");
    for (auto [selection, expected] :
         {std::pair{PictureSelection::Pages, 2}, std::pair{PictureSelection::Images, 3},
          std::pair{PictureSelection::Both, 5}}) {
        // A new folder for each selection: in a shared one the files of the earlier runs would add
        // to the count, and names already taken would be given a suffix.
        test::TempDir target("tt-select");
        SaveJob j = job({file}, target.path());
        j.selection = selection;
        SaveResult result = SaveRun(j, source, control).run();
        EXPECT_EQ(result.picturesWritten, expected);
        EXPECT_EQ(test::folderEntries(target.path()).size(), static_cast<std::size_t>(expected));
    }
}

TEST_F(SaveRunTest, RecoveryRunsOnlyWhenThePassGivesNothing) {
    SaveJob j = job(
        {pdf("damaged.pdf", "recover=2"), pdf("fine.pdf", "pages=1"), pdf("lost.pdf", "closed")},
        out());
    RecordingObserver observer;
    SaveResult result = SaveRun(j, source, control).run(&observer);

    EXPECT_TRUE(result.files[0].recoveryRan);
    EXPECT_EQ(result.files[0].status, Status::Written);
    EXPECT_EQ(result.files[0].picturesWritten, 2);
    EXPECT_FALSE(result.files[1].recoveryRan);
    EXPECT_TRUE(result.files[2].recoveryRan);
    EXPECT_EQ(result.files[2].status, Status::Failed);
    // The scan's per mille on the second bar for each damaged file; the readable file's pass
    // over its one page between them.
    EXPECT_EQ(observer.progress,
              (std::vector<std::string>{"range 0..1000", "250", "500", "1000", "range 0..1", "1",
                                        "range 0..1000", "250", "500", "1000"}));
    EXPECT_EQ(result.withStatus(Status::Failed).size(), 1u);
}

TEST_F(SaveRunTest, ImagesOnlyDoesNotRebuildAReadableFileWithoutImages) {
    // The pass hands over three pages that this selection leaves out, so nothing is written
    // although the document was read well. Judging by the number of pictures written alone would
    // start a needless recovery here.
    SaveJob j = job({pdf("text-only.pdf", "pages=3")}, out());
    j.selection = PictureSelection::Images;
    SaveResult result = SaveRun(j, source, control).run();
    EXPECT_EQ(source.recoveries, 0);
    EXPECT_EQ(result.files[0].status, Status::NoPictures);
    EXPECT_EQ(result.files[0].reason, "No pictures found.");
}

TEST_F(SaveRunTest, DamagedFilesAreReportedAndTheRunGoesOn) {
    SaveJob j = job({dir / "in/missing.pdf", pdf("odd.pdf", "refuse=2"), pdf("bug.pdf", "throw"),
                     pdf("good.pdf", "pages=1"), pdf("text.pdf", "closed")},
                    out());
    // A folder with a PDF's name, added last and so at index 5. It exists, unlike missing.pdf, and
    // must be told apart from it in the reason.
    std::filesystem::create_directories(dir / "in/folder.pdf");
    j.pdfs.push_back(dir / "in/folder.pdf");
    SaveResult result = SaveRun(j, source, control).run();

    // Four of the six files fail and one has no writable picture, yet the run itself is completed:
    // trouble with an input stays with its file, while a full disk ends the run.
    EXPECT_EQ(result.status, SaveResult::Status::Completed);
    EXPECT_EQ(result.files[0].status, Status::Failed);
    EXPECT_NE(result.files[0].reason.find("No such file"), std::string::npos)
        << result.files[0].reason;
    EXPECT_EQ(result.files[1].status, Status::NoPictures);
    EXPECT_EQ(result.files[1].picturesSkipped, 2);
    EXPECT_NE(result.files[1].reason.find("2 picture(s) cannot be written as BMP"),
              std::string::npos)
        << result.files[1].reason;
    EXPECT_EQ(result.files[2].status, Status::Failed);
    EXPECT_NE(result.files[2].reason.find("scripted failure"), std::string::npos);
    EXPECT_EQ(result.files[3].status, Status::Written);
    EXPECT_EQ(result.files[3].pagesWritten, 1);
    // Neither the library nor the recovery made anything of it.
    EXPECT_EQ(result.files[4].status, Status::Failed);
    EXPECT_NE(result.files[4].reason.find("Cannot be read as a PDF"), std::string::npos);
    EXPECT_EQ(result.files[5].status, Status::Failed);
    EXPECT_NE(result.files[5].reason.find("is a folder"), std::string::npos);
    EXPECT_EQ(test::folderEntries(out()), (std::vector<std::string>{"good-page-001.bmp"}));
}

TEST_F(SaveRunTest, SameNameFromTwoFoldersKeepsEveryPicture) {
    SaveJob j = job({pdf("a/report.pdf", "pages=2"), pdf("b/report.pdf", "pages=2")}, out());
    // With two workers both files may ask for the same name at the same moment. Four files on disk
    // show that neither replaced the other's; the suffixed name is listed first because a hyphen
    // sorts before a dot.
    j.workers = 2;
    SaveResult result = SaveRun(j, source, control).run();
    EXPECT_EQ(result.picturesWritten, 4);
    EXPECT_EQ(test::folderEntries(out()),
              (std::vector<std::string>{"report-page-001-1.bmp", "report-page-001.bmp",
                                        "report-page-002-1.bmp", "report-page-002.bmp"}));
}

TEST_F(SaveRunTest, BesideSourceWritesIntoEachPdfsFolder) {
    // The destination is left empty on purpose. Without besideSource an empty one is refused
    // before anything starts.
    SaveJob j = job({pdf("x/one.pdf", "pages=1"), pdf("y/two.pdf", "images=1")}, {});
    j.besideSource = true;
    SaveResult result = SaveRun(j, source, control).run();
    EXPECT_EQ(result.status, SaveResult::Status::Completed);
    EXPECT_TRUE(std::filesystem::exists(dir / "in/x/one-page-001.bmp"));
    EXPECT_TRUE(std::filesystem::exists(dir / "in/y/two-image-0010.bmp"));
}

TEST_F(SaveRunTest, BesideSourceReadOnlyFolderFailsThatFileOnly) {
    std::filesystem::path locked = dir / "in/locked";
    // The order matters: the mount comes before the PDF is written, since mounting later would
    // hide it, and the switch to read-only comes after. Where no mount can be had, permissions do
    // the same for an ordinary user; root is not held by them, so the case is skipped.
    test::TmpfsMount mount(locked, "1m");
    std::filesystem::path lockedPdf = pdf("locked/doc.pdf", "pages=1");
    if (mount.mounted()) {
        ASSERT_TRUE(mount.remountReadOnly());
    } else if (::geteuid() == 0) {
        GTEST_SKIP() << "read-only folder case skipped: root ignores permissions and "
                     << mount.why();
    } else {
        std::filesystem::permissions(locked, std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
    }
    SaveJob j = job({lockedPdf, pdf("open/doc.pdf", "pages=1")}, {});
    j.besideSource = true;
    SaveResult result = SaveRun(j, source, control).run();
    EXPECT_EQ(result.status, SaveResult::Status::Completed);
    EXPECT_EQ(result.files[0].status, Status::Failed);
    EXPECT_NE(result.files[0].reason.find("not writable"), std::string::npos)
        << result.files[0].reason;
    EXPECT_EQ(result.files[1].status, Status::Written);
}

TEST_F(SaveRunTest, UnusableDestinationStartsNothing) {
    test::writeFile(dir / "plain-file", "x");
    std::filesystem::path readOnly = dir / "read-only";
    test::TmpfsMount mount(readOnly, "1m", true);
    std::string readOnlySkip;
    if (!mount.mounted()) {
        // Without the mount, root could write into the folder whatever its permissions say, so the
        // reason is kept and the loop leaves out this one case. The other three are still checked.
        if (::geteuid() == 0)
            readOnlySkip = mount.why();
        std::filesystem::create_directories(readOnly);
        std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::owner_exec);
    }
    struct Case {
        std::filesystem::path destination;
        const char *expected;
    } cases[] = {
        {{}, "No destination folder was chosen."},
        {dir / "nowhere", "does not exist"},
        {dir / "plain-file", "is not a folder"},
        {readOnly, "is not writable"},
    };
    std::filesystem::path file = pdf("doc.pdf", "pages=1");
    for (const Case &c : cases) {
        if (c.destination == readOnly && !readOnlySkip.empty()) {
            std::cout << "[  SKIPPED ] read-only destination: root ignores permissions and "
                      << readOnlySkip << "\n";
            continue;
        }
        RecordingObserver observer;
        SaveResult result = SaveRun(job({file}, c.destination), source, control).run(&observer);
        EXPECT_EQ(result.status, SaveResult::Status::DestinationUnusable) << c.destination;
        EXPECT_NE(result.message.find(c.expected), std::string::npos) << result.message;
        EXPECT_EQ(result.files[0].status, Status::NotStarted);
        EXPECT_TRUE(observer.started.empty());
    }
    // Counted over all the cases together: a destination is refused before any PDF is opened.
    EXPECT_EQ(source.passes, 0);
}

// A Stop confirmed after the page has made the run's control but before its worker has begun
// the run is kept: the run never clears a stop.
TEST_F(SaveRunTest, StopRequestedBeforeTheRunBeginsIsKept) {
    SaveJob j = job({pdf("a.pdf", "pages=3"), pdf("b.pdf", "pages=3")}, out());
    control.request_stop();
    SaveResult result = SaveRun(j, source, control).run();

    EXPECT_EQ(result.status, SaveResult::Status::Stopped);
    EXPECT_EQ(result.picturesWritten, 0);
    EXPECT_EQ(source.passes, 0);
    EXPECT_TRUE(test::folderEntries(out()).empty());
}

TEST_F(SaveRunTest, StopEndsTheRunAtItsNextStepAndKeepsWhatWasWritten) {
    SaveJob j =
        job({pdf("a.pdf", "pages=5"), pdf("b.pdf", "pages=5"), pdf("c.pdf", "pages=5")}, out());
    RecordingObserver observer;
    // As the Stop button does: from outside, in the middle of the first file.
    observer.onPictureWritten = [&] {
        // The count includes the picture being reported, so the stop comes during the report of
        // page 2. The source asks before page 3 and hands over nothing more, which leaves two
        // files, and b and c are never started.
        if (observer.written.size() == 2)
            control.request_stop();
    };
    SaveResult result = SaveRun(j, source, control).run(&observer);

    EXPECT_EQ(result.status, SaveResult::Status::Stopped);
    EXPECT_EQ(result.picturesWritten, 2);
    EXPECT_EQ(result.files[0].status, Status::Stopped);
    EXPECT_EQ(result.files[0].picturesWritten, 2);
    EXPECT_EQ(result.files[1].status, Status::NotStarted);
    EXPECT_EQ(result.files[2].status, Status::NotStarted);
    EXPECT_EQ(test::folderEntries(out()),
              (std::vector<std::string>{"a-page-001.bmp", "a-page-002.bmp"}));
    EXPECT_EQ(source.recoveries, 0);
}

TEST_F(SaveRunTest, FullDiskStopsTheRunAndLeavesNoPartialFile) {
    // 100 x 100 pictures: BMP files of 30,054 bytes fill 256 KiB at the eighth or ninth; the
    // compressed formats fill 16 KiB after a few.
    struct Case {
        OutputFormat format;
        const char *size;
    } cases[] = {{OutputFormat::Bmp, "256k"},
                 {OutputFormat::Png, "16k"},
                 {OutputFormat::Jpeg, "16k"},
                 {OutputFormat::Gif, "16k"}};
    std::vector<std::filesystem::path> pdfs;
    // Four files of five pages make 20 pictures. As BMP they need 20 x 30,054 = 601,080 bytes,
    // more than twice the 256 KiB of the disk, so the run cannot end before the disk is full.
    for (int i = 0; i < 4; ++i)
        pdfs.push_back(pdf("f" + std::to_string(i) + ".pdf", "pages=5 side=100"));
    for (const Case &c : cases) {
        std::string ext(extensionOf(c.format));
        std::filesystem::path disk = dir / ("disk-" + ext);
        test::TmpfsMount mount(disk, c.size);
        if (!mount.mounted())
            GTEST_SKIP() << "full-disk case skipped: " << mount.why();
        SaveJob j = job(pdfs, disk, c.format);
        j.workers = 2;
        SaveResult result = SaveRun(j, source, control).run();

        EXPECT_EQ(result.status, SaveResult::Status::WriteFailed) << ext;
        EXPECT_NE(result.message.find("No space left on device"), std::string::npos)
            << result.message;
        // Both workers may meet the full disk at the same moment.
        EXPECT_GE(result.withStatus(Status::Failed).size(), 1u);
        std::vector<std::string> left = test::folderEntries(disk);
        // As many files as pictures counted: one that failed halfway must be neither counted nor
        // left on disk, whether under its final name or a temporary one.
        EXPECT_EQ(left.size(), static_cast<std::size_t>(result.picturesWritten)) << ext;
        for (const std::string &name : left) {
            EXPECT_NE(name.front(), '.') << "temporary file left: " << name;
            QImage image(QString::fromStdString((disk / name).string()));
            EXPECT_EQ(image.width(), 100) << name << " is not complete";
        }
        // An exact size can be asked of BMP alone: 54 bytes of headers and three bytes a pixel,
        // with no padding because a row of 300 bytes is already a multiple of four. The other
        // formats compress.
        if (c.format == OutputFormat::Bmp) {
            EXPECT_GT(result.picturesWritten, 0);
            for (const std::string &name : left)
                EXPECT_EQ(std::filesystem::file_size(disk / name), 54u + 100 * 100 * 3) << name;
        }
    }
}

TEST_F(SaveRunTest, FiveHundredFilesOnFourWorkersKeepTheirOrder) {
    std::vector<std::filesystem::path> pdfs;
    for (int i = 0; i < 500; ++i)
        pdfs.push_back(pdf("batch/doc" + std::to_string(i) + ".pdf",
                           i % 50 == 7 ? "recover=1" : "pages=1 images=1"));
    SaveJob j = job(pdfs, out());
    j.workers = 4;
    RecordingObserver observer;
    SaveResult result = SaveRun(j, source, control).run(&observer);

    EXPECT_EQ(result.status, SaveResult::Status::Completed);
    ASSERT_EQ(result.files.size(), 500u);
    for (std::size_t i = 0; i < 500; ++i) {
        EXPECT_EQ(result.files[i].pdf, pdfs[i]);
        EXPECT_EQ(result.files[i].status, Status::Written);
    }
    // The remainder is 7 for ten files (7, 57, up to 457), which give one recovered picture each;
    // the other 490 give a page and an image: 10 + 2 x 490 = 990.
    EXPECT_EQ(result.picturesWritten, 990);
    EXPECT_EQ(test::folderEntries(out()).size(), 990u);
    EXPECT_EQ(observer.started.size(), 500u);
    EXPECT_EQ(std::set<std::size_t>(observer.started.begin(), observer.started.end()).size(), 500u);
    // The count of finished files only climbs, whichever worker reports.
    std::vector<std::size_t> climbing(500);
    std::iota(climbing.begin(), climbing.end(), std::size_t{1});
    EXPECT_EQ(observer.finishedCounts, climbing);
    EXPECT_FALSE(observer.overlapped) << "observer calls must not overlap";
}

// The save page's observer waits for its UI thread on each call. While one worker waits there,
// the other goes on with its file; every report still arrives, one at a time, in order. A
// report runs on whichever worker is delivering when it is queued: the first picture's own
// worker, or the other one, delivering a report of its own just then (the second case makes
// that likely: b's worker holds its own first report until a's first picture is on disk). The
// worker that is not waiting is the one that must finish its file.
TEST_F(SaveRunTest, AnObserverThatWaitsHoldsUpNoOtherWorker) {
    for (const bool otherDelivers : {false, true}) {
        SCOPED_TRACE(otherDelivers ? "the other worker delivers the first picture's report"
                                   : "no report held");
        // Each case has its own folder. Files left by the first would satisfy the waits of the
        // second at once, and it would prove nothing.
        const std::filesystem::path folder = dir / (otherDelivers ? "out-held" : "out-free");
        std::filesystem::create_directories(folder);
        SaveJob j = job({pdf("a.pdf", "pages=3"), pdf("b.pdf", "pages=3")}, folder);
        j.workers = 2;
        RecordingObserver observer;
        const auto exists = [&](const std::string &name) {
            return test::waitUntil([&] { return std::filesystem::exists(folder / name); },
                                   std::chrono::seconds(10));
        };
        if (otherDelivers)
            observer.onProgressRange = [&](std::size_t file) {
                // Only on b's own worker: a report it queued may run on a's, which must not
                // wait for its own picture.
                if (file == 1 && source.workerOf("b.pdf") == std::this_thread::get_id())
                    exists("a-page-001.bmp");
            };
        std::atomic<bool> held = false;
        std::atomic<bool> freeFileWritten = false;
        observer.onPictureWritten = [&] {
            // The exchange lets just the first report through to the wait; later ones return at
            // once, or the run would be held again at each picture.
            if (held.exchange(true))
                return;
            const char first = observer.written.front().filename().string()[0];
            const char other = first == 'a' ? 'b' : 'a';
            // Finds out which worker is stuck in this call. If a's first picture is reported on
            // a's own thread, b is free and b-page-003 must appear. If b's thread delivers it, a
            // is the free one and a-page-003 must appear. Waiting for the stuck worker's own file
            // could only run into the time limit.
            const bool ownWorker =
                source.workerOf(std::string(1, first) + ".pdf") == std::this_thread::get_id();
            // The report waits here until the file of the worker not waiting is on disk.
            freeFileWritten = exists(std::string(1, ownWorker ? other : first) + "-page-003.bmp");
        };
        SaveResult result = SaveRun(j, source, control).run(&observer);

        EXPECT_EQ(result.status, SaveResult::Status::Completed);
        EXPECT_TRUE(freeFileWritten) << "a waiting report held up the other worker";
        EXPECT_EQ(observer.written.size(), 6u);
        EXPECT_EQ(observer.started.size(), 2u);
        EXPECT_EQ(observer.finishedCounts, (std::vector<std::size_t>{1, 2}));
        EXPECT_FALSE(observer.overlapped) << "observer calls must not overlap";
    }
}

// Sizes in bytes of files written for the case; -1: no file there.
struct OrderCase {
    const char *name;
    std::vector<std::pair<std::string, int>> files;
    std::size_t workers;
    std::vector<std::size_t> order;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of OrderCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const OrderCase &c, std::ostream *os) {
    *os << c.name;
}

class SaveRunOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SaveRunOrderTest, LargestFilesGoFirstAndNamesKeepTheirOwners) {
    test::TempDir dir{"tt-saveorder"};
    std::vector<std::filesystem::path> pdfs;
    for (const auto &[relative, size] : GetParam().files) {
        const std::filesystem::path path = dir / relative;
        std::filesystem::create_directories(path.parent_path());
        // A negative size leaves the file out, but its path still goes into the list, so the
        // expected order can name it by its index.
        if (size >= 0)
            test::writeFile(path, std::string(static_cast<std::size_t>(size), 'x'));
        pdfs.push_back(path);
    }
    EXPECT_EQ(SaveRun::workOrder(pdfs, GetParam().workers), GetParam().order);
}

// The expected numbers are indexes into the list as given. In the last case size alone would give
// 1, 2, 3, 0. The three files with the stem report keep the places that size gives them as a
// group, but fill them in the order given, 0, 2, 3, so the result is 1, 0, 2, 3. The extension's
// case makes no difference.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveRunOrderTest,
    ::testing::Values(
        OrderCase{"OneWorkerKeepsTheOrderGiven",
                  {{"a.pdf", 1}, {"b.pdf", 30}, {"c.pdf", 20}},
                  1,
                  {0, 1, 2}},
        OrderCase{"LargestFirstEqualSizesAsGiven",
                  {{"a.pdf", 1}, {"b.pdf", 30}, {"c.pdf", 20}, {"d.pdf", 30}},
                  2,
                  {1, 3, 2, 0}},
        // Missing here, a pipe or a device elsewhere: nothing tells how long it takes.
        OrderCase{
            "UnknownSizesFirst", {{"a.pdf", 5}, {"gone.pdf", -1}, {"c.pdf", 9}}, 2, {1, 2, 0}},
        // report.pdf of x/ comes before that of y/ as given, so its pictures keep the plain
        // names; the other files still go largest first around them.
        OrderCase{
            "SameStemKeepsItsOrder",
            {{"x/report.pdf", 1}, {"big.pdf", 50}, {"y/report.pdf", 40}, {"z/report.PDF", 20}},
            4,
            {1, 0, 2, 3}}),
    [](const auto &info) { return std::string(info.param.name); });

// With two workers the two largest files are the first two taken up. A worker tells that it
// starts a file a moment after taking it up, so each of the two holds its worker until the
// other's pass has begun: neither can finish and take up a third file before the other file's
// start is told.
TEST_F(SaveRunTest, TwoWorkersStartWithTheLargestFiles) {
    // Trailing spaces make large.pdf some 400 bytes and middle.pdf some 200 against 7 for the
    // small ones, without changing their scripts.
    const std::string pad(200, ' ');
    SaveJob j =
        job({pdf("small1.pdf", "pages=1"), pdf("large.pdf", "pages=1 await=middle.pdf" + pad + pad),
             pdf("small2.pdf", "pages=1"), pdf("middle.pdf", "pages=1 await=large.pdf" + pad)},
            out());
    // The two awaits need two workers: with one, large.pdf would wait for a pass that cannot begin
    // until its own has ended.
    j.workers = 2;
    RecordingObserver observer;
    const SaveResult result = SaveRun(j, source, control).run(&observer);
    EXPECT_EQ(result.status, SaveResult::Status::Completed);
    ASSERT_EQ(observer.started.size(), 4u);
    // Compared as a set, because either of the two workers may report its start first. The size
    // check above keeps the range of two within the vector.
    EXPECT_EQ(std::set<std::size_t>(observer.started.begin(), observer.started.begin() + 2),
              (std::set<std::size_t>{1, 3}));
    // Results stay in the order given.
    ASSERT_EQ(result.files.size(), 4u);
    EXPECT_EQ(result.files[1].pdf.filename(), "large.pdf");
    EXPECT_EQ(test::folderEntries(out()).size(), 4u);
}

} // namespace
} // namespace tt::save
