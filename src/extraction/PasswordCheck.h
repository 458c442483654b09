#pragma once

#include <string>

struct fz_context;
struct pdf_document;

namespace tt::extraction {

// Whether an encrypted document opens, for every road that opens one. The library's own check
// comes first; where it refuses a file that other readers open without a password, this check
// decides:
// - a file whose pages need no key: the encryption covers only its attachments (/StmF and
//   /StrF /Identity, the attachments under /EFF). The library asks for the attachments'
//   password before it shows anything, although it decrypts nothing with it;
// - a file whose owner password is the empty one while its user password is not. The library
//   computes the right key from the owner entry, then refuses it to match a reader that asks
//   for the user password; the file key is checked here, with the standard security handler's
//   own algorithms (revisions 2 to 6), against the key the library holds.
// Neither a password nor a key is kept or traced.
class PasswordCheck {
public:
    // True when doc (open in ctx) is not encrypted, or opens with the empty password or with
    // password (as user or owner password), or needs no password for its pages. The document's
    // key is then the one its pages decrypt with.
    static bool opens(fz_context *ctx, pdf_document *doc, const std::string &password);
};

} // namespace tt::extraction
