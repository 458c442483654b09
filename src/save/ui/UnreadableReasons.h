#pragma once

#include "save/SaveResult.h"

namespace tt::save {

// The save run says of every file it could not read that it is damaged or not a PDF; the
// page tells the causes apart (empty, no PDF header, damaged beyond recovery) by looking at
// the file itself. Reads each such file's first bytes: call it on the worker thread.
void tellUnreadableApart(SaveResult &result);

} // namespace tt::save
