// The extraction page's run on its worker thread: the pass over the selected file, the
// password it may need, the recovery when the pass gave nothing, and the end steps that
// every run takes however it ended. The worker reaches the page only through the run's
// channel.
#include "extraction/ui/CTolvenPDFFilePreviewDlg.h"

#include "extraction/ui/KeptFiles.h"
#include "extraction/ui/PreviewPassObserver.h"
#include "platform/MemoryBudget.h"
#include "platform/WorkingFolder.h"
#include "platform/ui/SentMessageChannel.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>

namespace fs = std::filesystem;

namespace tt::extraction {

CTolvenPDFFilePreviewDlg::Pipeline CTolvenPDFFilePreviewDlg::Pipeline::standard() {
    Pipeline pipeline;
    pipeline.pass = [](const fs::path &pdf, const fs::path &scratchImage, PassObserver &observer,
                       PassOptions options) {
        // The page's pass holds what the command line's default bound allows, no more.
        platform::MemoryBudget budget;
        if (!options.memory)
            options.memory = &budget;
        ExtractionPass pass(observer, options);
        const bool opened = pass.extract_document(pdf, scratchImage);
        RecoveryStage::PassReport report(pass.picturesMade());
        report.opened = opened;
        report.partialPictures = pass.partialImages();
        report.pagesReadInPart = pass.pagesReadInPart();
        report.images = pass.imagesMade();
        return report;
    };
    pipeline.recover = &RecoveryStage::run;
    return pipeline;
}

int CTolvenPDFFilePreviewDlg::extraction_thread(const std::shared_ptr<Run> &run) {
    // A page that went away while this worker waited for its turn has no run to show.
    if (!run->channel->isOpen())
        return 1;
    fs::path folder = run->folder;
    if (!folder.empty() && !folder.native().ends_with('/'))
        folder += "/";
    process_pdf(run->pdf, folder, *run);
    return 1;
}

void CTolvenPDFFilePreviewDlg::process_pdf(const fs::path &pdf, const fs::path &folder, Run &run) {
    using Page = CTolvenPDFFilePreviewDlg;
    std::atomic<std::int32_t> &running = *run.running;
    PreviewPassObserver observer(run.channel, run.thumbnails, run.control);
    // The worker's own hold on the kept files; the page has its own.
    const std::shared_ptr<KeptFiles> kept = std::move(run.kept);
    Outcome outcome;
    try {
        run.thumbnails.clear_thumbnails();
        running = 1;
        run.channel->sendTo<Page>([](Page &page) { page.showRunning(); });

        const fs::path scratchImage = folder / kScratchImageName;
        observer.setDocument(pdf);
        // Partial pictures are counted whether or not the recovery runs: here from the pass
        // over the user's file that opened it (a pass refused for its password shows none).
        const auto countPartial = [&](const RecoveryStage::PassReport &report) {
            outcome.partialPictures = std::min(report.partialPictures, report.pictures);
            outcome.pagesReadInPart = std::min(report.pagesReadInPart, report.pictures);
            return report.opened;
        };
        bool opened = countPartial(run.pipeline.pass(pdf, scratchImage, observer, {}));

        // A file that needs a password is asked for it until it opens or the user gives up;
        // the recovery would only find the same locked objects.
        bool locked = !opened && observer.wasPasswordNeeded();
        for (bool wrongBefore = false; locked && !run.control.stop_requested();
             wrongBefore = true) {
            std::optional<tt::platform::Password> answer;
            run.channel->sendTo<Page>([&](Page &page) { answer = page.askPassword(wrongBefore); });
            if (!answer)
                break;
            observer.resetPasswordNeeded();
            PassOptions options;
            options.password = answer->text();
            opened = countPartial(run.pipeline.pass(pdf, scratchImage, observer, options));
            std::fill(options.password.begin(), options.password.end(), '\0');
            locked = !opened && observer.wasPasswordNeeded();
            if (opened)
                run.channel->sendTo<Page>(
                    [&](Page &page) { page.keepPassword(std::move(*answer)); });
        }

        if (locked) {
            outcome.kind = Outcome::Kind::NeedsPassword;
        } else if (run.thumbnails.imageCount() == 0) {
            // What counts is the thumbnails a rebuilt PDF gives, not the pictures its pass
            // wrote: one the list can't show (PAM) would otherwise end the recovery early.
            // A rebuilt PDF that gave thumbnails is kept for the page, so that its pictures
            // can be seen at full size. The pass over the library's repaired document reads
            // the user's own file, which stays where it is.
            const auto rebuiltPass = [&](const fs::path &rebuiltPdf, const PassOptions &options) {
                const int before = run.thumbnails.imageCount();
                const bool ownFile = rebuiltPdf == pdf;
                const fs::path keptName = kept && !ownFile ? kept->nextName() : fs::path();
                observer.setDocument(keptName.empty() ? rebuiltPdf : keptName);
                RecoveryStage::PassReport report =
                    run.pipeline.pass(rebuiltPdf, scratchImage, observer, options);
                report.pictures = run.thumbnails.imageCount() - before;
                outcome.partialPictures += std::min(report.partialPictures, report.pictures);
                outcome.pagesReadInPart += std::min(report.pagesReadInPart, report.pictures);
                if (!ownFile && report.pictures > 0 && !KeptFiles::keep(rebuiltPdf, keptName))
                    run.thumbnails.setOriginFile(before, fs::path());
                return report;
            };
            const int found = run.pipeline.recover(pdf, folder, observer, rebuiltPass, run.control);
            outcome.recovered = found > 0 || run.thumbnails.imageCount() > 0;
            if (!opened && run.thumbnails.imageCount() == 0)
                outcome.kind = Outcome::Kind::NotReadable;
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "+ CTolvenPDFFilePreviewDlg: process_pdf(): %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "+ CTolvenPDFFilePreviewDlg: process_pdf(): unexpected error\n");
    }

    // The end steps run however the steps above ended: a run that leaves the flag set would
    // make Back and Close refuse for good, and one that leaves its files would break the
    // promise that nothing extracted stays on disk. The folder is emptied first: once the
    // flag is down, Back lets a new page start on the same folder.
    if (run.control.stop_requested() && outcome.kind != Outcome::Kind::NeedsPassword)
        outcome.kind = Outcome::Kind::Stopped;
    std::error_code error;
    if (fs::is_directory(folder, error))
        tt::platform::WorkingFolder::delete_folder_contents(folder);
    running = 0;
    try {
        // A stopped run still shows every thumbnail it made, each with its label.
        if (run.thumbnails.label_rest(*run.channel))
            run.channel->sendTo<Page>([&](Page &page) { page.showFinished(outcome); });
    } catch (const std::exception &error) {
        std::fprintf(stderr, "+ CTolvenPDFFilePreviewDlg: process_pdf(): %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "+ CTolvenPDFFilePreviewDlg: process_pdf(): unexpected error\n");
    }
}

} // namespace tt::extraction
