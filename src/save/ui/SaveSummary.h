#pragma once

#include "save/SaveResult.h"

#include <QString>

namespace tt::save {

// What the save page shows once a run has ended, worked out from the run's outcome alone: the
// first bar and its status line, and one message for the whole run (what was saved, then what
// went wrong), with the files named in its details.
struct SaveSummary {
    // The first bar: 0 to barMaximum, at the files whose turn came.
    int barMaximum = 1;
    int filesDone = 0;
    // "2 of 3 files done; 5 pictures were saved."; after a Stop, "Stopped: 1 of 3 files done;
    // 5 pictures were saved before the Stop." (a file cut short is not done).
    QString statusLine;
    // The message's lines, and its details: the files cut short by a Stop (with what they
    // saved), with partial pictures, with pages that could not be read in full, that gave
    // nothing, failed or were skipped for their passwords, each group under its heading.
    QString message;
    QString details;

    static SaveSummary summarise(const SaveResult &result);

    // "1 picture is partial: its data ends early.", "N pictures are partial: their data ends
    // early."
    static QString partialText(int count);
    // "1 page could not be read in full", "N pages could not be read in full"
    static QString readInPartText(int count);

    // "1 picture", "2 pictures": the number with the words that agree with it.
    static QString counted(int n, const char *one, const char *many);
};

} // namespace tt::save
