#include "extraction/RecoveryStage.h"

#include <system_error>

#include "extraction/PassObserver.h"
#include "platform/RunState.h"
#include "recovery/RebuiltPdfName.h"
#include "recovery/ScanProgressSink.h"
#include "recovery/TolvenAdvanceModeRecCls.h"

namespace tt::extraction {

namespace {

bool running() {
    return platform::runState().runningFlag.load() != 0;
}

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

int RecoveryStage::run(const std::filesystem::path &pdf, const std::filesystem::path &workingFolder,
                       PassObserver &observer, const Pass &pass) {
    int found = 0;
    recovery::CTolvenAdvanceModeRecCls recovery;
    ScanProgressToObserver progress(observer);
    recovery.m_progressWindow = &progress;
    observer.setProgressPosition(0);
    observer.setProgressRange(0, 1000);

    if (recovery.scan_raw_file(pdf) != 0) {
        observer.setProgressPosition(1000);
        if (running()) {
            const RebuiltPdf rebuilt(workingFolder);
            if (!rebuilt.path().empty() && recovery.rebuild_from_page_objects(rebuilt.path()) &&
                running())
                found += pass(rebuilt.path(), true);
        }
    }
    // Also after a scan that found nothing; the rebuilt PDF then holds only the new catalog
    // and page tree.
    if (running() && found == 0) {
        const RebuiltPdf rebuilt(workingFolder);
        if (!rebuilt.path().empty() && recovery.rebuild_without_page_objects(rebuilt.path()) != 0 &&
            running())
            found += pass(rebuilt.path(), false);
    }
    return found;
}

} // namespace tt::extraction
