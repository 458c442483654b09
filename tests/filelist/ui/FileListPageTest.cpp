// The file list page with its two jobs, on real folders and files made by each test. The
// dialogs and message boxes are scripted; the list view, the workers, the walk and the
// sent-message channel are the real ones.
#include "app/ui/CTolvenPDFRecDlgProjDlg.h"
#include "filelist/FolderSearch.h"
#include "filelist/ui/AddFilesDialog.h"
#include "filelist/ui/CTolvenMultiplePDFFilesDlg.h"
#include "filelist/ui/FileListDelegate.h"
#include "filelist/ui/QtFileListDialogs.h"
#include "platform/ui/PathText.h"
#include "platform/ui/SentMessageChannel.h"
#include "save/ui/CTolvenPDFSaveFileDlg.h"
#include "support/ui/ModalHelper.h"
#include "support/ui/PrivateTempFolder.h"
#include "support/ui/SavePageOf.h"
#include "support/ui/ScriptedFileListDialogs.h"
#include "support/ui/TestPageHost.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace fs = std::filesystem;
using tt::app::CTolvenPDFRecDlgProjDlg;
using tt::filelist::CTolvenMultiplePDFFilesDlg;
using tt::platform::MessageBoxes;
using tt::platform::textFromPath;
using Page = CTolvenMultiplePDFFilesDlg;

using tt::test::savePageOf;

namespace {

const QString kNotValid = "Selected file is not valid.";
const QString kAlreadyListed = "already exist in the list.";

QString text(const fs::path &path) {
    return textFromPath(path);
}

QStringList texts(const std::vector<fs::path> &paths) {
    QStringList result;
    for (const fs::path &path : paths)
        result << text(path);
    return result;
}

class FileListPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        start = std::make_unique<CTolvenPDFRecDlgProjDlg>(host);
        start->create();
        start->showPage();
        openNewListPage();
    }

    // The start page's Next in list mode: a new page, with scripted dialogs.
    void openNewListPage() {
        start->selectListMode();
        start->next();
        page = start->fileListPage();
        ASSERT_NE(page, nullptr);
        auto scripted = std::make_unique<tt::test::ScriptedFileListDialogs>();
        dialogs = scripted.get();
        page->setDialogs(std::move(scripted));
    }

    fs::path file(const std::string &name) {
        const fs::path path = folder / name;
        fs::create_directories(path.parent_path());
        tt::test::writeFile(path, "%PDF-1.4\n");
        return path;
    }

    bool waitForIdle(int timeoutMs = 20000) {
        return tt::test::waitUntil([this] { return !page->isJobRunning(); }, timeoutMs);
    }

    // Add files, the dialog ends with OK on these paths, and the job runs to its end.
    void addJob(const std::vector<fs::path> &paths) {
        page->addFiles();
        ASSERT_TRUE(dialogs->isFileDialogOpen());
        dialogs->choose(texts(paths));
        ASSERT_TRUE(waitForIdle());
    }

    void searchJob(const QString &chosenFolder) {
        dialogs->folders.push_back(chosenFolder);
        page->searchFiles();
        ASSERT_TRUE(waitForIdle());
    }

    // Runs action inside the first message box the page shows from now on, while the job
    // that showed it waits.
    void onFirstBox(std::function<void()> action) {
        auto fired = std::make_shared<bool>(false);
        host.boxes.whileShown = [fired, action](const MessageBoxes::Request &) {
            if (*fired)
                return;
            *fired = true;
            action();
        };
    }

    QStringList listed() const { return texts(page->files()); }

    bool visible(int control) const { return page->control(control)->isVisible(); }

    void expectIdle(int count) {
        EXPECT_FALSE(page->isJobRunning());
        EXPECT_EQ(page->listJobFlag(), 0);
        EXPECT_TRUE(visible(Page::kNextButton));
        for (int hidden :
             {Page::kStopButton, Page::kWaitLine, Page::kCurrentPathLine, Page::kProgressBar})
            EXPECT_FALSE(visible(hidden)) << hidden;
        EXPECT_EQ(visible(Page::kCountCaption), count > 0);
        EXPECT_EQ(visible(Page::kCountNumber), count > 0);
        EXPECT_EQ(page->control<QLabel>(Page::kCountNumber)->text(),
                  count > 0 ? QString::number(count) : QString());
        EXPECT_EQ(page->fileCount(), count);
    }

    // Opens the file dialog on folder and waits until it lists it, as a user would before
    // typing: the dialog sets up its name box once its first listing is in.
    static void openFolderIn(QFileDialog *dialog, const fs::path &where) {
        auto *model = dialog->findChild<QFileSystemModel *>();
        ASSERT_NE(model, nullptr);
        QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
        dialog->setDirectory(text(where));
        ASSERT_TRUE(tt::test::waitUntil(
            [&] {
                return std::any_of(loaded.begin(), loaded.end(), [&](const QList<QVariant> &args) {
                    return fs::path(args.at(0).toString().toStdString()) == where;
                });
            },
            10000));
        QCoreApplication::processEvents();
    }

    // The program's own dialogs in place of the scripted ones.
    tt::filelist::QtFileListDialogs &useRealDialogs() {
        page->setDialogs(std::make_unique<tt::filelist::QtFileListDialogs>());
        return static_cast<tt::filelist::QtFileListDialogs &>(page->dialogs());
    }

    tt::test::PrivateTempFolder temp;
    tt::test::TempDir folder{"tt-list"};
    tt::test::TestPageHost host;
    std::unique_ptr<CTolvenPDFRecDlgProjDlg> start;
    Page *page = nullptr;
    tt::test::ScriptedFileListDialogs *dialogs = nullptr;
};

TEST_F(FileListPageTest, ListViewIsSetUpAsAOneColumnReport) {
    auto *view = page->control<QTreeWidget>(Page::kFileList);
    EXPECT_EQ(view->columnCount(), 1);
    EXPECT_EQ(view->headerItem()->text(0), "File Name");
    EXPECT_EQ(view->columnWidth(0), 600);
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    expectIdle(0);

    // Info tips: only an item cut at the column's edge offers its whole text.
    auto *delegate = qobject_cast<tt::filelist::FileListDelegate *>(view->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    page->show();
    const QString longPath = "/home/" + QString(200, 'x') + "/report.pdf";
    for (const QString &path : {QString("/a.pdf"), longPath})
        view->addTopLevelItem(new QTreeWidgetItem(QStringList{path}));
    for (int row = 0; row < 2; ++row) {
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.widget = view;
        option.rect = view->visualItemRect(view->topLevelItem(row));
        EXPECT_EQ(delegate->isTextCut(option, view->model()->index(row, 0)), row == 1) << row;
    }
}

namespace {

// A paint device that keeps the text drawn on it instead of pixels.
class TextRecorder : public QPaintDevice {
public:
    QStringList texts;

    QPaintEngine *paintEngine() const override { return &engine; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 2000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        case PdmDepth:
            return 32;
        default:
            return 1000;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(TextRecorder &owner) : QPaintEngine(AllFeatures), owner(owner) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        // The base class draws polygons and paths through each other.
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath &) override {}
        void drawTextItem(const QPointF &, const QTextItem &item) override {
            owner.texts << item.text();
        }
        Type type() const override { return User; }

    private:
        TextRecorder &owner;
    };
    mutable Engine engine{*this};
};

} // namespace

// A path longer than its column keeps its file name: the cut falls among the folders.
TEST_F(FileListPageTest, ALongPathIsCutInTheMiddleKeepingTheFileName) {
    auto *view = page->control<QTreeWidget>(Page::kFileList);
    page->show();
    const QString longPath = "/home/" + QString(200, 'x') + "/report.pdf";
    view->addTopLevelItem(new QTreeWidgetItem(QStringList{longPath}));
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.widget = view;
    option.textElideMode = view->textElideMode();
    option.rect = view->visualItemRect(view->topLevelItem(0));
    TextRecorder recorder;
    {
        QPainter painter(&recorder);
        view->itemDelegate()->paint(&painter, option, view->model()->index(0, 0));
    }
    const QString drawn = recorder.texts.join(QString());
    EXPECT_TRUE(drawn.startsWith("/home/x")) << drawn.toStdString();
    EXPECT_TRUE(drawn.endsWith("x/report.pdf")) << drawn.toStdString();
    EXPECT_TRUE(drawn.contains(QChar(0x2026))) << drawn.toStdString();
    EXPECT_LT(drawn.size(), longPath.size());
}

TEST_F(FileListPageTest, PickedFilesAreAdmittedInTheDialogsOrder) {
    const std::vector<fs::path> picked = {file("c.pdf"), file("a.pdf"), file("b.pdf")};
    addJob(picked);
    EXPECT_EQ(page->files(), picked);
    expectIdle(3);
    EXPECT_EQ(host.boxes.count(), 0);

    auto *view = page->control<QTreeWidget>(Page::kFileList);
    for (int row = 0; row < 3; ++row)
        EXPECT_FALSE(view->topLevelItem(row)->icon(0).isNull()) << row;
    auto *bar = page->control<QProgressBar>(Page::kProgressBar);
    EXPECT_EQ(bar->maximum(), 3);
    EXPECT_EQ(bar->value(), 3);
    EXPECT_EQ(page->control<QLabel>(Page::kCurrentPathLine)->text(), text(picked.back()));
}

TEST_F(FileListPageTest, CancelledFileDialogLeavesThePageAsItWas) {
    addJob({file("a.pdf")});
    page->addFiles();
    dialogs->cancel();
    EXPECT_FALSE(page->isJobRunning());
    expectIdle(1);
    EXPECT_EQ(host.boxes.count(), 0);
}

// Three duplicates in one job: a message each, or only one once "Do not show again" is
// ticked; the flag belongs to the job, so the next job asks again.
TEST_F(FileListPageTest, DuplicatesAreReportedUntilDoNotShowAgainForOneJob) {
    const std::vector<fs::path> picked = {file("a.pdf"), file("b.pdf"), file("c.pdf")};
    addJob(picked);

    struct Case {
        bool tickFirst;
        int messages;
    };
    for (const Case c : {Case{false, 3}, Case{true, 1}, Case{false, 3}}) {
        SCOPED_TRACE(c.tickFirst);
        host.boxes.clear();
        if (c.tickFirst)
            host.boxes.queue(MessageBoxes::Answer::Ok, true);
        addJob(picked);
        ASSERT_EQ(host.boxes.count(), c.messages);
        for (int i = 0; i < c.messages; ++i) {
            const auto box = host.boxes.shown()[static_cast<std::size_t>(i)];
            EXPECT_EQ(box.text, text(picked[static_cast<std::size_t>(i)]) + kAlreadyListed);
            EXPECT_EQ(box.checkBoxText, "Do not show again");
            EXPECT_EQ(box.buttons, MessageBoxes::Buttons::Ok);
            EXPECT_EQ(box.icon, MessageBoxes::Icon::Information);
            EXPECT_EQ(box.owner, page);
        }
        expectIdle(3);
    }
}

// Listed paths compare equal when they differ only in the case of A to Z; nothing else is
// normalised.
TEST_F(FileListPageTest, IsNewPathFoldsOnlyAsciiLetters) {
    auto *view = page->control<QTreeWidget>(Page::kFileList);
    // Items put in by hand: the rule answers from the list, whoever filled it.
    for (const char *listed : {"/data/Report.PDF", "/data/\xC3\x89t\xC3\xA9.pdf"})
        view->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromUtf8(listed)}));
    struct Case {
        const char *path;
        bool isNew;
    };
    const Case cases[] = {
        {"/data/Report.PDF", false},
        {"/DATA/report.pdf", false},
        {"/data/\xC3\x89T\xC3\xA9.PDF", false}, // only the ASCII letters change case
        {"/data/\xC3\xA9t\xC3\xA9.pdf", true},  // É and é differ
        {"/data/./Report.PDF", true},
        {"/data//Report.PDF", true},
        {"/data/Report.PDF/", true},
        {"data/Report.PDF", true},
        {"/data/Report.PDF ", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(page->is_new_path(c.path), c.isNew) << c.path;

    view->clear();
    EXPECT_TRUE(page->is_new_path("/data/Report.PDF"));
}

// The search job's form names the path: one that vanished between walk and admission. The add
// job's form, for a name typed into the dialog, is tested through the real dialog below.
TEST_F(FileListPageTest, AMissingPathOfASearchIsReportedWithItsPath) {
    const fs::path vanished = folder / "vanished.pdf";
    page->listJobFlag() = 1;
    bool quiet = false;
    EXPECT_TRUE(page->admit_path(vanished, Page::JobKind::Search, 1, quiet));
    EXPECT_EQ(host.boxes.texts(), QStringList{text(vanished) + kNotValid});
    EXPECT_EQ(host.boxes.shown().front().owner, page);
    page->listJobFlag() = 0;
    EXPECT_EQ(page->fileCount(), 0);
}

TEST_F(FileListPageTest, AddJobAdmitsAnExistingFileOfAnyKind) {
    const fs::path notPdf = file("notes.txt");
    const fs::path folderPath = folder / "sub";
    fs::create_directories(folderPath);
    addJob({notPdf, folderPath});
    EXPECT_EQ(page->files(), (std::vector<fs::path>{notPdf, folderPath}));
    EXPECT_EQ(host.boxes.count(), 0);
}

// The extension rule of the walk, through the page: a subfolder's file counts, hidden files
// count, and the list takes the walk's order.
TEST_F(FileListPageTest, SearchListsEveryPdfUnderTheFolder) {
    for (const char *name : {"a.pdf", "B.PDF", "c.Pdf", ".pdf", "d.pdf.txt", "e", "sub/f.pdf",
                             "sub/g.pdfx", "sub/.hidden/h.pDf"})
        file(name);
    std::atomic<std::int32_t> running{1};
    std::vector<std::string> walked;
    tt::filelist::FolderSearch(running).search_folder(folder.path(), "pdf", walked);
    ASSERT_EQ(walked.size(), 6u);

    // White space around the chosen folder does not count.
    searchJob("  " + text(folder.path()) + "\t");
    EXPECT_EQ(listed(), texts({walked.begin(), walked.end()}));
    QStringList names;
    for (const fs::path &path : page->files())
        names << text(path.filename());
    names.sort();
    EXPECT_EQ(names, (QStringList{".pdf", "B.PDF", "a.pdf", "c.Pdf", "f.pdf", "h.pDf"}));
    expectIdle(6);
    EXPECT_EQ(host.boxes.count(), 0);
    EXPECT_EQ(dialogs->browseTitles, QStringList{"Select folder to search file(s)"});
    EXPECT_EQ(dialogs->browseOwners.value(0), page);

    // A second search of the same folder finds only duplicates, reported one by one or,
    // once "Do not show again" is ticked, once.
    searchJob(text(folder.path()));
    EXPECT_EQ(host.boxes.count(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(host.boxes.texts()[i],
                  text(walked[static_cast<std::size_t>(i)]) + kAlreadyListed);
    host.boxes.clear();
    host.boxes.queue(MessageBoxes::Answer::Ok, true);
    searchJob(text(folder.path()));
    EXPECT_EQ(host.boxes.count(), 1);
    expectIdle(6);
}

// Links to folders are not followed, so a cycle of them ends the search like any folder.
TEST_F(FileListPageTest, SearchEndsOnACycleOfFolderLinks) {
    const fs::path inner = file("a/b/inner.pdf");
    fs::create_directory_symlink(folder / "a", folder / "a" / "b" / "loop");
    fs::create_directory_symlink(folder.path(), folder / "a" / "up");
    searchJob(text(folder.path()));
    EXPECT_EQ(page->files(), std::vector<fs::path>{inner});
    expectIdle(1);
}

TEST_F(FileListPageTest, UnusableFolderChoicesChangeNothing) {
    addJob({file("a.pdf")});
    const QString choices[] = {QString(), text(folder / "missing"), text(folder / "a.pdf"), "   "};
    for (const QString &choice : choices) {
        SCOPED_TRACE(choice.toStdString());
        dialogs->folders.push_back(choice);
        page->searchFiles();
        EXPECT_FALSE(page->isJobRunning());
        expectIdle(1);
    }
    EXPECT_EQ(host.boxes.count(), 0);
}

TEST_F(FileListPageTest, SearchOfAFolderWithoutPdfFilesAddsNothing) {
    file("only/notes.txt");
    searchJob(text(folder / "only"));
    expectIdle(0);
    EXPECT_EQ(host.boxes.count(), 0);
}

TEST_F(FileListPageTest, RemoveFilesRemovesExactlyTheSelectedItems) {
    std::vector<fs::path> five;
    for (const char *name : {"1.pdf", "2.pdf", "3.pdf", "4.pdf", "5.pdf"})
        five.push_back(file(name));
    addJob(five);
    auto *view = page->control<QTreeWidget>(Page::kFileList);

    page->removeFiles();
    EXPECT_EQ(host.boxes.texts(), QStringList{"No file(s) selected to remove."});
    EXPECT_EQ(page->fileCount(), 5);

    view->topLevelItem(1)->setSelected(true);
    view->topLevelItem(3)->setSelected(true);
    page->removeFiles();
    EXPECT_EQ(page->files(), (std::vector<fs::path>{five[0], five[2], five[4]}));
    expectIdle(3);
    // The removed paths may come back; the kept ones are still duplicates.
    EXPECT_TRUE(page->is_new_path(five[1]));
    EXPECT_TRUE(page->is_new_path(five[3]));
    EXPECT_FALSE(page->is_new_path(five[2]));

    view->selectAll();
    page->removeFiles();
    expectIdle(0);

    host.boxes.clear();
    page->removeFiles();
    EXPECT_EQ(host.boxes.texts(), QStringList{"No file(s) is present in the list to remove."});
}

// Many selected items take the one-pass rebuild; the index must follow it.
TEST_F(FileListPageTest, RemovingManySelectedItemsKeepsTheRestInOrder) {
    auto *view = page->control<QTreeWidget>(Page::kFileList);
    std::vector<fs::path> kept;
    for (int i = 0; i < 1000; ++i) {
        const QString path = QString("/many/%1.pdf").arg(i);
        view->addTopLevelItem(new QTreeWidgetItem(QStringList{path}));
        if (i % 3 == 0)
            view->topLevelItem(i)->setSelected(true);
        else
            kept.push_back(tt::platform::pathFromText(path));
    }
    page->removeFiles();
    EXPECT_EQ(page->files(), kept);
    EXPECT_TRUE(page->is_new_path("/many/0.pdf"));
    EXPECT_TRUE(page->is_new_path("/many/999.pdf"));
    EXPECT_FALSE(page->is_new_path("/many/998.pdf"));
    expectIdle(static_cast<int>(kept.size()));
}

TEST_F(FileListPageTest, RemoveAllEmptiesTheListOrSaysItIsEmpty) {
    page->removeAll();
    EXPECT_EQ(host.boxes.texts(), QStringList{"No file is present in the list to remove"});
    expectIdle(0);

    const fs::path a = file("a.pdf");
    addJob({a, file("b.pdf")});
    host.boxes.clear();
    page->removeAll();
    EXPECT_EQ(host.boxes.count(), 0);
    expectIdle(0);
    EXPECT_TRUE(page->is_new_path(a));
}

// Every command but Stop, Help and Minimize answers with its message while a job runs (here
// held in a duplicate message of a real add job) and changes nothing.
TEST_F(FileListPageTest, GuardsAnswerWhileAJobRuns) {
    const fs::path a = file("a.pdf");
    addJob({a});
    auto *view = page->control<QTreeWidget>(Page::kFileList);
    view->topLevelItem(0)->setSelected(true);
    host.boxes.clear();

    struct Guard {
        std::function<void()> command;
        QString message;
    };
    const QString wait = "Please wait while process is running....";
    const QString stopToRemove = "Please stop the running process to remove file(s) from the list.";
    const std::vector<Guard> guards = {
        {[&] { page->addFiles(); }, "Please stop the running process to add file(s) in the list."},
        {[&] { page->searchFiles(); },
         "Please stop the running process to search file(s) in the selected folder."},
        {[&] { page->removeFiles(); }, stopToRemove},
        {[&] { page->removeAll(); }, stopToRemove},
        {[&] { page->next(); }, wait},
        {[&] { page->back(); }, wait},
        {[&] { page->closeCommand(); }, wait},
    };
    QStringList answered;
    bool stateDuringJob = false;
    onFirstBox([&] {
        stateDuringJob = page->listJobFlag() == 1 && visible(Page::kStopButton) &&
                         !visible(Page::kNextButton) && visible(Page::kWaitLine) &&
                         visible(Page::kCurrentPathLine) && visible(Page::kProgressBar) &&
                         !visible(Page::kCountCaption);
        for (const Guard &guard : guards) {
            host.boxes.queueYes(); // a question would act: only the refusal may show
            guard.command();
            answered << host.boxes.lastText();
        }
    });
    const fs::path b = file("b.pdf");
    addJob({a, b});

    EXPECT_TRUE(stateDuringJob);
    QStringList expected;
    for (const Guard &guard : guards)
        expected << guard.message;
    EXPECT_EQ(answered, expected);
    EXPECT_EQ(dialogs->fileDialogsOpened, 2);
    EXPECT_EQ(dialogs->browseTitles.size(), 0);
    EXPECT_EQ(page->files(), (std::vector<fs::path>{a, b}));
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(savePageOf(page), nullptr);
    EXPECT_EQ(host.applicationClosed, 0);
    expectIdle(2);
}

// Stop during the admission: duplicates before the next new path are still reported, and no
// path is admitted after it; what was admitted stays.
TEST_F(FileListPageTest, StopDuringAdmissionKeepsWhatWasAdmitted) {
    const fs::path d1 = file("d1.pdf"), d2 = file("d2.pdf");
    addJob({d1, d2});
    const fs::path n1 = file("n1.pdf"), n2 = file("n2.pdf");
    onFirstBox([&] {
        host.boxes.queueYes();
        page->stop();
    });
    addJob({n1, d1, d2, n2});
    EXPECT_EQ(host.boxes.texts(),
              (QStringList{text(d1) + kAlreadyListed, "Are you sure to stop the running process?",
                           text(d2) + kAlreadyListed}));
    EXPECT_EQ(page->files(), (std::vector<fs::path>{d1, d2, n1}));
    expectIdle(3);
}

TEST_F(FileListPageTest, StopAnsweredNoLetsTheJobGoOn) {
    const fs::path d = file("d.pdf");
    addJob({d});
    onFirstBox([&] {
        host.boxes.queueNo();
        page->stop();
    });
    const fs::path n = file("n.pdf");
    addJob({d, n});
    EXPECT_EQ(page->files(), (std::vector<fs::path>{d, n}));
}

// Whatever goes wrong inside a job ends that job only: the page is idle again and keeps
// what was admitted.
TEST_F(FileListPageTest, AFailureInsideAJobEndsOnlyThatJob) {
    const fs::path d = file("d.pdf");
    addJob({d});
    host.boxes.whileShown = [](const MessageBoxes::Request &) {
        throw std::runtime_error("out of memory");
    };
    const fs::path n1 = file("n1.pdf"), n2 = file("n2.pdf");
    addJob({n1, d, n2});
    host.boxes.whileShown = nullptr;
    EXPECT_EQ(page->files(), (std::vector<fs::path>{d, n1}));
    expectIdle(2);
    EXPECT_EQ(page->control<QLabel>(Page::kCurrentPathLine)->text(), text(n1));

    addJob({n2});
    expectIdle(3);
}

class LargeTreeTest : public FileListPageTest {
protected:
    // 40 folders of 250 files, one in five a PDF: 2,000 paths to find.
    void makeTree() {
        for (int d = 0; d < 40; ++d) {
            const fs::path sub = folder / ("d" + std::to_string(d)) / "inner";
            fs::create_directories(sub);
            for (int f = 0; f < 250; ++f)
                tt::test::writeFile(sub / (std::to_string(f) + (f % 5 == 0 ? ".pdf" : ".txt")), "");
        }
    }
};

TEST_F(LargeTreeTest, StopDuringTheWalkAdmitsNothing) {
    makeTree();
    dialogs->folders.push_back(text(folder.path()));
    page->searchFiles();
    ASSERT_TRUE(page->isJobRunning());
    // The UI thread has not let the worker admit anything yet.
    host.boxes.queueYes();
    page->stop();
    const auto confirmed = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForIdle());
    const auto ended = std::chrono::steady_clock::now();
    std::printf("stop to idle: %.1f ms\n",
                std::chrono::duration<double, std::milli>(ended - confirmed).count());
    expectIdle(0);
    EXPECT_EQ(host.boxes.texts(), QStringList{"Are you sure to stop the running process?"});

    // The page is usable again: the same search now lists everything.
    host.boxes.clear();
    searchJob(text(folder.path()));
    expectIdle(2000);
    EXPECT_EQ(host.boxes.count(), 0);
}

// A page deleted while its job runs takes the job with it: the walk ends, the job's calls
// fail, and the job is over by the time the deletion returns, so nothing it does can reach
// the page afterwards.
TEST_F(LargeTreeTest, DeletingThePageEndsItsJob) {
    makeTree();
    dialogs->folders.push_back(text(folder.path()));
    page->searchFiles();
    ASSERT_TRUE(page->isJobRunning());
    QPointer<Page> gone = page;
    const std::shared_ptr<tt::platform::SentMessageChannel> oldChannel = page->channel();
    openNewListPage(); // deletes the old page
    EXPECT_TRUE(gone.isNull());
    EXPECT_FALSE(oldChannel->isOpen());
    // The worker held the channel until it returned; calls it had queued hold it until the
    // event loop has dropped them unrun. Then nobody but this test has it: no thread of the
    // old job is left to send anything.
    QCoreApplication::processEvents();
    EXPECT_EQ(oldChannel.use_count(), 1);
    EXPECT_EQ(host.boxes.count(), 0);
}

// The file dialog leaves the page usable: a second Add raises it, a search may run, and a
// choice that comes back while that search runs starts no second job.
TEST_F(FileListPageTest, OpenFileDialogNeverGivesTwoJobs) {
    const fs::path found = file("tree/found.pdf");
    const fs::path picked = file("picked.pdf");
    page->addFiles();
    page->addFiles();
    EXPECT_EQ(dialogs->fileDialogsOpened, 1);
    EXPECT_EQ(dialogs->fileDialogsRaised, 1);

    // The file dialog returns while the folder browser is open...
    dialogs->whileBrowsing = [&] {
        dialogs->whileBrowsing = nullptr;
        dialogs->choose(texts({picked}));
    };
    dialogs->folders.push_back(text(folder / "tree"));
    page->searchFiles();
    // ...so its add job runs, and the search must not start beside it.
    EXPECT_EQ(host.boxes.texts(),
              QStringList{"Please stop the running process to search file(s) in the selected "
                          "folder."});
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(page->files(), std::vector<fs::path>{picked});

    // And the other way round: the search runs, then the file dialog returns.
    host.boxes.clear();
    page->addFiles();
    dialogs->folders.push_back(text(folder / "tree"));
    page->searchFiles();
    ASSERT_TRUE(page->isJobRunning());
    dialogs->choose(texts({file("late.pdf")}));
    EXPECT_EQ(host.boxes.texts(),
              QStringList{"Please stop the running process to add file(s) in the list."});
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(page->files(), (std::vector<fs::path>{picked, found}));
}

TEST_F(FileListPageTest, LeavingThePageClosesItsFileDialog) {
    addJob({file("a.pdf")});
    page->addFiles();
    page->next();
    EXPECT_FALSE(dialogs->isFileDialogOpen());
    EXPECT_EQ(dialogs->fileDialogsClosed, 1);
    ASSERT_NE(savePageOf(page), nullptr);
    savePageOf(page)->back();
    EXPECT_EQ(page->fileCount(), 1);

    page->addFiles();
    page->back();
    EXPECT_FALSE(dialogs->isFileDialogOpen());
    EXPECT_EQ(dialogs->fileDialogsClosed, 2);
    EXPECT_TRUE(page->isWindowDestroyed());
}

// The list road: Next hands the list to the save page; Back and Next on the start page
// give a new, empty list.
TEST_F(FileListPageTest, BackAndNextGiveANewEmptyList) {
    const fs::path a = file("a.pdf");
    addJob({a});
    page->next();
    ASSERT_NE(savePageOf(page), nullptr);
    EXPECT_FALSE(page->isVisible());
    savePageOf(page)->back();
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->files(), std::vector<fs::path>{a});

    page->back();
    EXPECT_TRUE(start->isVisible());
    openNewListPage();
    expectIdle(0);
    EXPECT_TRUE(page->is_new_path(a));
    EXPECT_EQ(host.boxes.count(), 0);
}

// The program's own file dialog: no owner, not modal, so the page stays usable; its choice
// is admitted in the order the dialog gives.
TEST_F(FileListPageTest, RealFileDialogLeavesThePageUsable) {
    auto &real = useRealDialogs();
    const fs::path b = file("b.pdf"), a = file("a.pdf");
    page->addFiles();
    QFileDialog *dialog = real.fileDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->nameFilters(), QStringList{"PDF File(s) (*.pdf)"});

    // The page answers meanwhile.
    page->removeAll();
    EXPECT_EQ(host.boxes.count(), 1);

    // Picked in the view, as a mouse does: the name box then lists them.
    dialog->setDirectory(text(folder.path()));
    dialog->selectFile("\"b.pdf\" \"a.pdf\"");
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(page->files(), (std::vector<fs::path>{b, a}));
    EXPECT_FALSE(real.isFileDialogOpen());
}

// Names typed into the real dialog reach the page whether or not they exist, so the page's
// own admission answers them: a missing name with "Selected file is not valid.", a listed one
// as a duplicate, a file of another kind admitted. A folder is entered, silently, and the
// dialog stays open on it; a pattern changes nothing.
TEST_F(FileListPageTest, NamesTypedIntoTheRealFileDialogMeetThePagesAdmission) {
    auto &real = useRealDialogs();
    const fs::path a = file("a.pdf"), b = file("b.pdf"), notes = file("notes.txt");
    const fs::path inSub = file("sub/c.pdf");
    enum class Accept { Enter, ClickOpen };
    struct Case {
        const char *typed;
        Accept how;
        QStringList boxes;         // what the page said
        std::vector<fs::path> add; // what it listed
        const char *stayIn;        // the dialog stays open on this folder under ours, or nullptr
    };
    const Case cases[] = {
        {"missing.pdf", Accept::Enter, {kNotValid}, {}, nullptr},
        // Open stays usable for a name that does not exist.
        {"missing.pdf", Accept::ClickOpen, {kNotValid}, {}, nullptr},
        // Without an extension a typed name is a PDF file's.
        {"missing", Accept::Enter, {kNotValid}, {}, nullptr},
        {"\"a.pdf\" \"gone.pdf\" \"b.pdf\"", Accept::Enter, {kNotValid}, {a, b}, nullptr},
        {"a.pdf", Accept::ClickOpen, {text(a) + kAlreadyListed}, {}, nullptr},
        {"notes.txt", Accept::Enter, {}, {notes}, nullptr},
        {"../no-such-folder/x.pdf", Accept::Enter, {kNotValid}, {}, nullptr},
        {"sub", Accept::Enter, {}, {}, "sub"},
        {"sub/", Accept::ClickOpen, {}, {}, "sub"},
        {"*.pdf", Accept::Enter, {}, {}, ""},
    };
    std::vector<fs::path> listedSoFar;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        host.boxes.clear();
        page->addFiles();
        QFileDialog *dialog = real.fileDialog();
        ASSERT_NE(qobject_cast<tt::filelist::AddFilesDialog *>(dialog), nullptr);
        openFolderIn(dialog, folder.path());
        auto *nameBox = dialog->findChild<QLineEdit *>("fileNameEdit");
        auto *buttons = dialog->findChild<QDialogButtonBox *>("buttonBox");
        ASSERT_TRUE(nameBox && buttons);
        QPushButton *open = buttons->button(QDialogButtonBox::Open);
        nameBox->clear();
        QTest::keyClicks(nameBox, QString::fromUtf8(c.typed));
        if (c.how == Accept::ClickOpen) {
            EXPECT_TRUE(open->isEnabled());
            QTest::mouseClick(open, Qt::LeftButton);
        } else {
            QTest::keyClick(nameBox, Qt::Key_Return);
        }
        if (c.stayIn) {
            EXPECT_TRUE(real.isFileDialogOpen());
            EXPECT_FALSE(page->isJobRunning());
            EXPECT_TRUE(fs::equivalent(dialog->directory().absolutePath().toStdString(),
                                       folder / c.stayIn));
            if (*c.stayIn) {
                EXPECT_TRUE(nameBox->text().isEmpty());
            }
            real.closeFileDialog();
        } else {
            EXPECT_FALSE(real.isFileDialogOpen());
            ASSERT_TRUE(waitForIdle());
        }
        EXPECT_EQ(host.boxes.texts(), c.boxes);
        listedSoFar.insert(listedSoFar.end(), c.add.begin(), c.add.end());
        EXPECT_EQ(page->files(), listedSoFar);
    }

    // In the folder it entered, a typed name is that folder's.
    page->addFiles();
    QFileDialog *dialog = real.fileDialog();
    openFolderIn(dialog, folder.path());
    auto *nameBox = dialog->findChild<QLineEdit *>("fileNameEdit");
    for (const char *typed : {"sub", "c.pdf"}) {
        nameBox->clear();
        QTest::keyClicks(nameBox, typed);
        QTest::keyClick(nameBox, Qt::Key_Return);
    }
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(page->files().back(), inSub);

    // A folder clicked in the view after a name was typed: Open enters the folder.
    page->addFiles();
    dialog = real.fileDialog();
    openFolderIn(dialog, folder.path());
    nameBox = dialog->findChild<QLineEdit *>("fileNameEdit");
    nameBox->clear();
    QTest::keyClicks(nameBox, "stale.pdf");
    auto *view = dialog->findChild<QListView *>("listView");
    auto *model = dialog->findChild<QFileSystemModel *>();
    ASSERT_TRUE(view && model);
    QModelIndex sub = model->index(text(folder / "sub"));
    if (auto *proxy = qobject_cast<QAbstractProxyModel *>(view->model()))
        sub = proxy->mapFromSource(sub);
    ASSERT_TRUE(sub.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(sub).center());
    QTest::mouseClick(
        dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Open),
        Qt::LeftButton);
    EXPECT_TRUE(real.isFileDialogOpen());
    EXPECT_TRUE(fs::equivalent(dialog->directory().absolutePath().toStdString(), folder / "sub"));
    real.closeFileDialog();
    EXPECT_EQ(page->files().back(), inSub);
}

// Files and folders dropped on the page: the PDF files are admitted as Add admits them, the
// folders searched as Search does, with the same reports; other files and remote addresses
// are left out.
TEST_F(FileListPageTest, DroppedFilesAndFoldersAreAdmittedAsAddAndSearchDo) {
    const fs::path a = file("a.pdf");
    const fs::path notes = file("notes.txt");
    const fs::path inSub = file("sub/deep/B.PDF");
    file("sub/readme.txt");
    const auto drop = [&](const QList<QUrl> &urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &enter);
        const bool accepted = enter.isAccepted();
        if (accepted) {
            QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton,
                               Qt::NoModifier);
            QApplication::sendEvent(page, &dropped);
            EXPECT_TRUE(dropped.isAccepted());
            // The job starts once the drop has ended.
            QCoreApplication::processEvents();
            EXPECT_TRUE(waitForIdle());
        }
        return accepted;
    };
    const QUrl web("https://example.org/a.pdf");
    EXPECT_FALSE(drop({web}));
    EXPECT_TRUE(drop({QUrl::fromLocalFile(text(notes))}));
    expectIdle(0);

    EXPECT_TRUE(drop({QUrl::fromLocalFile(text(a)), web, QUrl::fromLocalFile(text(notes)),
                      QUrl::fromLocalFile(text(folder / "sub"))}));
    EXPECT_EQ(page->files(), (std::vector<fs::path>{a, inSub}));
    EXPECT_EQ(host.boxes.count(), 0);
    expectIdle(2);

    // A second drop of the same file and a file that has gone: each reported as Add does.
    EXPECT_TRUE(
        drop({QUrl::fromLocalFile(text(a)), QUrl::fromLocalFile(text(folder / "gone.pdf"))}));
    EXPECT_EQ(host.boxes.count(), 2);
    EXPECT_TRUE(host.boxes.texts().value(0).startsWith(text(a)))
        << host.boxes.texts().value(0).toStdString();
    expectIdle(2);
}

// A drop while a job fills the list is refused with the message of a second Add or Search.
TEST_F(FileListPageTest, ADropWhileAJobRunsIsRefused) {
    const fs::path a = file("a.pdf");
    const fs::path b = file("b.pdf");
    onFirstBox([&] {
        page->dropPaths({b});
        page->dropPaths({folder.path()});
    });
    // The first box comes from the running add job: a missing file.
    addJob({folder / "missing.pdf", a});
    const QStringList texts = host.boxes.texts();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[1], "Please stop the running process to add file(s) in the list.");
    EXPECT_TRUE(texts[2].startsWith("Please stop the running process to search"))
        << texts[2].toStdString();
    EXPECT_EQ(page->files(), std::vector<fs::path>{a});
}

} // namespace
