#pragma once

#include <string>
#include <string_view>

namespace tt::cli {

// Text as it may go to a terminal: control characters (C0, DEL and C1) and bytes that are no
// valid UTF-8 are written as \xHH (C1 as \u00HH), so that a file name cannot move the cursor,
// change the colours or break the output's one line per file. Everything else stays.
std::string printable(std::string_view text);

} // namespace tt::cli
