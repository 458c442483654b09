#pragma once

#include <string>
#include <string_view>

namespace tt::recovery {

// The check the standard security handler makes of a user password, for revisions 2 to 4, whose
// file key derives from the first string of the file's /ID. A file cut before its trailer may
// still hold that identifier in several places (an earlier trailer, a linearized file's first
// one, a cross-reference stream), not all of them intact: the check tells which one is the
// file's own.
class StandardSecurity {
public:
    // True when password opens a file of this encryption dictionary (its text, "<<...>>") and
    // /ID array (its text, "[<...><...>]"). False for another revision, another handler, or
    // text that does not parse.
    static bool userPasswordOpens(std::string_view dictionary, std::string_view id,
                                  std::string_view password);
    // The bytes of the PDF string that starts value ("<hex>" or "(literal)"); empty for none.
    static std::string stringValue(std::string_view value);
};

} // namespace tt::recovery
