#include "save/ui/SaveSummary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tt::save::FileOutcome;
using tt::save::SaveResult;
using tt::save::SaveSummary;
using Status = FileOutcome::Status;
using RunStatus = SaveResult::Status;

namespace {

FileOutcome file(const char *pdf, Status status, const char *reason = "",
                 bool needsPassword = false) {
    FileOutcome outcome;
    outcome.pdf = pdf;
    outcome.status = status;
    outcome.reason = reason;
    outcome.needsPassword = needsPassword;
    return outcome;
}

FileOutcome written(const char *pdf, Status status, int pictures, int partial = 0,
                    int pagesReadInPart = 0) {
    FileOutcome outcome = file(pdf, status);
    outcome.picturesWritten = pictures;
    outcome.partialPictures = partial;
    outcome.pagesReadInPart = pagesReadInPart;
    return outcome;
}

struct SummaryCase {
    const char *name;
    RunStatus status;
    std::string message;
    int pictures;
    std::vector<FileOutcome> files;
    int barMaximum;
    int filesDone;
    const char *statusLine;
    const char *text;
    const char *details;
};

class SaveSummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SaveSummaryTest, SaysWhatWasSavedThenWhatWentWrong) {
    const SummaryCase &c = GetParam();
    SaveResult result;
    result.status = c.status;
    result.message = c.message;
    result.picturesWritten = c.pictures;
    result.files = c.files;

    const SaveSummary summary = SaveSummary::summarise(result);
    EXPECT_EQ(summary.barMaximum, c.barMaximum);
    EXPECT_EQ(summary.filesDone, c.filesDone);
    EXPECT_EQ(summary.statusLine.toStdString(), c.statusLine);
    EXPECT_EQ(summary.message.toStdString(), c.text);
    EXPECT_EQ(summary.details.toStdString(), c.details);
}

const SummaryCase kCases[] = {
    {"OnePicture",
     RunStatus::Completed,
     "",
     1,
     {file("/in/a.pdf", Status::Written)},
     1,
     1,
     "1 of 1 files done; 1 picture was saved.",
     "1 picture was saved.",
     ""},
    {"EveryFileWritten",
     RunStatus::Completed,
     "",
     7,
     {file("/in/a.pdf", Status::Written), file("/in/b.pdf", Status::Written)},
     2,
     2,
     "2 of 2 files done; 7 pictures were saved.",
     "7 pictures were saved.",
     ""},
    // Each kind of trouble is counted in the message and its files named in the details,
    // in the order of the run; a file that needs a password is named without a reason.
    {"EveryKindOfTrouble",
     RunStatus::Completed,
     "",
     3,
     {file("/in/empty.pdf", Status::NoPictures, "No pictures in it"),
      file("/in/good.pdf", Status::Written),
      file("/in/notes.pdf", Status::Failed, "Cannot be read as a PDF"),
      file("/in/locked.pdf", Status::Failed, "A password is needed", true),
      file("/in/gone.pdf", Status::Failed, "Cannot open")},
     5,
     5,
     "5 of 5 files done; 3 pictures were saved.",
     "3 pictures were saved.\n1 file gave no pictures.\n2 files failed.\n"
     "1 file was skipped for its password.",
     "No pictures:\n/in/empty.pdf - No pictures in it\n\nFailed:\n/in/notes.pdf - Cannot be "
     "read as a PDF\n/in/gone.pdf - Cannot open\n\nSkipped, a password is needed:\n"
     "/in/locked.pdf"},
    {"PasswordsOnly",
     RunStatus::Completed,
     "",
     0,
     {file("/in/a.pdf", Status::Failed, "", true), file("/in/b.pdf", Status::Failed, "", true)},
     2,
     2,
     "2 of 2 files done; 0 pictures were saved.",
     "0 pictures were saved.\n2 files were skipped for their passwords.",
     "Skipped, a password is needed:\n/in/a.pdf\n/in/b.pdf"},
    // Neither the files whose turn never came nor the one cut short are done: the bar stays
    // where the Stop came, and the cut file says what it saved before it.
    {"Stopped",
     RunStatus::Stopped,
     "",
     4,
     {written("/in/a.pdf", Status::Written, 3), written("/in/b.pdf", Status::Stopped, 1),
      file("/in/c.pdf", Status::NotStarted)},
     3,
     1,
     "Stopped: 1 of 3 files done; 4 pictures were saved before the Stop.",
     "The process was stopped.\n4 pictures were saved before the Stop.",
     "Stopped before their end:\n/in/b.pdf - 1 picture was saved"},
    // A single file held by a page that never ends: nothing was saved, nothing is done.
    {"StoppedInTheOnlyFile",
     RunStatus::Stopped,
     "",
     0,
     {written("/in/slow.pdf", Status::Stopped, 0)},
     1,
     0,
     "Stopped: 0 of 1 files done; 0 pictures were saved before the Stop.",
     "The process was stopped.\n0 pictures were saved before the Stop.",
     "Stopped before their end:\n/in/slow.pdf - 0 pictures were saved"},
    // Partial pictures are counted per file, whether the file was stopped or not.
    {"PartialPictures",
     RunStatus::Completed,
     "",
     6,
     {written("/in/cut.pdf", Status::Written, 3, 1), written("/in/good.pdf", Status::Written, 1),
      written("/in/torn.pdf", Status::Written, 2, 2)},
     3,
     3,
     "3 of 3 files done; 6 pictures were saved.",
     "6 pictures were saved.\n2 files have partial pictures.",
     "Partial pictures:\n/in/cut.pdf - 1 picture is partial: its data ends early.\n"
     "/in/torn.pdf - 2 pictures are partial: their data ends early."},
    // Pages whose content could not be read in full are counted per file beside the partial
    // pictures, also in a file the Stop cut short.
    {"PagesReadInPart",
     RunStatus::Stopped,
     "",
     9,
     {written("/in/cut.pdf", Status::Written, 4, 1, 1), written("/in/good.pdf", Status::Written, 2),
      written("/in/gone.pdf", Status::Stopped, 3, 0, 3)},
     3,
     2,
     "Stopped: 2 of 3 files done; 9 pictures were saved before the Stop.",
     "The process was stopped.\n9 pictures were saved before the Stop.\n1 file has partial "
     "pictures.\n2 files have pages that could not be read in full.",
     "Stopped before their end:\n/in/gone.pdf - 3 pictures were saved\n\nPartial pictures:\n"
     "/in/cut.pdf - 1 picture is partial: its data ends early.\n\nPages not read in full:\n"
     "/in/cut.pdf - 1 page could not be read in full\n/in/gone.pdf - 3 pages could not be read "
     "in full"},
    {"WriteFailed",
     RunStatus::WriteFailed,
     "The disk is full.",
     2,
     {file("/in/a.pdf", Status::Failed, "The disk is full."),
      file("/in/b.pdf", Status::NotStarted)},
     2,
     1,
     "1 of 2 files done; 2 pictures were saved.",
     "The disk is full.\n2 pictures were saved.\n1 file failed.",
     "Failed:\n/in/a.pdf - The disk is full."},
    // Nothing started: the bar still has a range, so it does not turn into a busy indicator.
    {"DestinationUnusable",
     RunStatus::DestinationUnusable,
     "The destination folder cannot be written to.",
     0,
     {},
     1,
     0,
     "0 of 0 files done; 0 pictures were saved.",
     "The destination folder cannot be written to.\n0 pictures were saved.",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Runs, SaveSummaryTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
