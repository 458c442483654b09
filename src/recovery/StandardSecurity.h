#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tt::recovery {

// The checks the standard security handler makes of a password, for revisions 2 to 4, whose
// file key derives from the first string of the file's /ID. A file cut before its trailer may
// still hold that identifier in several places (an earlier trailer, a linearized file's first
// one, a cross-reference stream), not all of them intact: the check tells which one is the
// file's own. The engine asks the same of a file the library refuses.
class StandardSecurity {
public:
    // The entries the keys derive from, as bytes.
    struct KeyEntries {
        int revision = 0;
        std::size_t keyLength = 5; // bytes: 5 to 16
        std::string owner;         // /O
        std::string user;          // /U
        std::int32_t permissions = 0;
        std::string firstId; // the first string of /ID
        bool encryptMetadata = true;
    };
    // The entries of an encryption dictionary (its text, "<<...>>") and /ID array (its text,
    // "[<...><...>]"); nothing for another revision, another handler, or text that does not
    // parse.
    static std::optional<KeyEntries> entriesOf(std::string_view dictionary, std::string_view id);
    // The file key that password gives as the user password; empty when it opens no file of
    // these entries.
    static std::string userKey(const KeyEntries &entries, std::string_view password);
    // The same as the owner password: the user password it recovers from /O, then its key.
    static std::string ownerKey(const KeyEntries &entries, std::string_view password);

    // True when password opens a file of this encryption dictionary and /ID array as its user,
    // or its owner, password.
    static bool userPasswordOpens(std::string_view dictionary, std::string_view id,
                                  std::string_view password);
    static bool ownerPasswordOpens(std::string_view dictionary, std::string_view id,
                                   std::string_view password);
    // The bytes of the PDF string that starts value ("<hex>" or "(literal)"); empty for none.
    static std::string stringValue(std::string_view value);
};

} // namespace tt::recovery
