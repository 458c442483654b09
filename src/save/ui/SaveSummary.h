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
    // "2 of 3 files done; 5 pictures were saved."
    QString statusLine;
    // The message's lines, and its details: the files that gave nothing, failed or were
    // skipped for their passwords, each group under its heading.
    QString message;
    QString details;

    static SaveSummary summarise(const SaveResult &result);

    // "1 picture", "2 pictures": the number with the words that agree with it.
    static QString counted(int n, const char *one, const char *many);
};

} // namespace tt::save
