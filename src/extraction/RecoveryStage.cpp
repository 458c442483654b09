#include "extraction/RecoveryStage.h"

#include <system_error>

#include "extraction/PassObserver.h"
#include "platform/RunControl.h"
#include "recovery/RebuiltPdfName.h"
#include "recovery/ScanProgressSink.h"
#include "recovery/TolvenAdvanceModeRecCls.h"

namespace tt::extraction {

namespace {

// The scan reports per mille; a report of 0 leaves the bar where it is.
class ScanProgressToObserver : public recovery::ScanProgressSink {
public:
    explicit ScanProgressToObserver(PassObserver &observer) : m_observer(observer) {}
    void scanProgress(int perMille) override {
        if (perMille != 0)
            m_observer.setProgressPosition(perMille);
    }

private:
    PassObserver &m_observer;
};

// A rebuilt PDF is deleted once its pass is over, also when the pass throws. Failures are
// ignored: the working folder is emptied at the end of the run anyway.
class RebuiltPdf {
public:
    explicit RebuiltPdf(const std::filesystem::path &workingFolder)
        : m_path(recovery::RebuiltPdfName::create(workingFolder)) {}
    ~RebuiltPdf() {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove(m_path, ec);
    }
    RebuiltPdf(const RebuiltPdf &) = delete;
    RebuiltPdf &operator=(const RebuiltPdf &) = delete;

    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace

RecoveryStage::Outcome RecoveryStage::recover(const std::filesystem::path &pdf,
                                              const std::filesystem::path &workingFolder,
                                              PassObserver &observer, const Pass &pass,
                                              const platform::RunControl &control) {
    const auto running = [&control] { return !control.stop_requested(); };
    Outcome outcome;
    std::set<int> taken;
    const auto tally = [&](const PassReport &report, bool &step) {
        outcome.pictures += report.pictures;
        outcome.partialPictures += report.partialPictures;
        taken.insert(report.images.begin(), report.images.end());
        if (report.pictures > 0)
            step = true;
    };

    // The library repairs what it can of the cross-reference; only the page tree kept the
    // first pass from the images it found. Run before the rebuilds because the library also
    // decodes an image cut short by the end of the file, which no rebuild can hold.
    if (running() && std::filesystem::is_directory(workingFolder)) {
        PassOptions options;
        options.pages = false;
        options.needPageTree = false;
        tally(pass(pdf, options), outcome.libraryRepair);
    }

    ScanProgressToObserver progress(observer);
    recovery::CTolvenAdvanceModeRecCls recovery(&control, &progress);
    observer.setProgressPosition(0);
    observer.setProgressRange(0, 1000);

    if (recovery.scan_raw_file(pdf) != 0) {
        observer.setProgressPosition(1000);
        if (running()) {
            const RebuiltPdf rebuilt(workingFolder);
            if (!rebuilt.path().empty() && recovery.rebuild_from_page_objects(rebuilt.path()) &&
                running()) {
                PassOptions options;
                options.skipImages = &taken;
                tally(pass(rebuilt.path(), options), outcome.pagesRebuild);
            }
        }
    }
    // Also after a scan that found nothing; the rebuilt PDF then holds only the new catalog
    // and page tree. After pictures were found, only for image objects still missing.
    bool missing = outcome.pictures == 0;
    for (const int number : recovery.imageObjectNumbers())
        missing = missing || !taken.contains(number);
    if (running() && missing) {
        const RebuiltPdf rebuilt(workingFolder);
        if (!rebuilt.path().empty() && recovery.rebuild_without_page_objects(rebuilt.path()) != 0 &&
            running()) {
            PassOptions options;
            options.pages = false;
            options.skipImages = &taken;
            tally(pass(rebuilt.path(), options), outcome.objectsRebuild);
        }
    }
    return outcome;
}

int RecoveryStage::run(const std::filesystem::path &pdf, const std::filesystem::path &workingFolder,
                       PassObserver &observer, const Pass &pass,
                       const platform::RunControl &control) {
    return recover(pdf, workingFolder, observer, pass, control).pictures;
}

} // namespace tt::extraction
