/*
 * Appends an incremental update to a finished PDF instead of rewriting it. MuPDF derives the keys
 * and encrypts the attachment; the encryption dictionary, the new objects, the cross-reference
 * section and the trailer are then written here as text. The original bytes stay in front
 * unchanged, and /Prev links back to their table.
 */
#include "support/EncryptedAttachment.h"

#include <cstdio>
#include <stdexcept>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace tt::test {

namespace {

std::string hex(const unsigned char *data, std::size_t size) {
    std::string out = "<";
    char digits[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", data[i]);
        out += digits;
    }
    return out + ">";
}

// The number after the last occurrence of key in text.
long long lastNumberAfter(const std::string &text, const std::string &key) {
    // The last occurrence belongs to the newest trailer, the one in force. stoll skips the space
    // or line break between the key and its number and throws when no number follows.
    const std::size_t at = text.rfind(key);
    if (at == std::string::npos)
        throw std::runtime_error("no " + key + " in the file");
    return std::stoll(text.substr(at + key.size()));
}

// Output callback of pdf_encrypt_data; arg is the string that collects the data. It appends, so
// the data may arrive in several pieces.
void append(fz_context *, void *arg, const unsigned char *data, std::size_t size) {
    static_cast<std::string *>(arg)->append(reinterpret_cast<const char *>(data), size);
}

} // namespace

std::string withEncryptedAttachment(const std::string &plainPdf, AttachmentCipher cipher,
                                    const std::string &userPassword,
                                    const std::string &ownerPassword,
                                    const std::string &attachmentText) {
    // /Size is one more than the highest object number, so it is the first free one. With /Size 6
    // the new objects are 6, 7 and 8.
    const int size = static_cast<int>(lastNumberAfter(plainPdf, "/Size "));
    const long long previous = lastNumberAfter(plainPdf, "startxref");
    const int fileSpec = size, embedded = size + 1, encrypt = size + 2;
    // For the revision 4 ciphers the key depends on this ID, so the trailer has to carry the same
    // bytes.
    const std::string fileId = "attachments-only";

    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_UNLIMITED);
    if (!ctx)
        throw std::runtime_error("cannot create the library context");
    pdf_obj *id = nullptr;
    pdf_crypt *crypt = nullptr;
    std::string dictionary, data;
    // fz_try is built on setjmp; fz_var keeps the pointers' current values visible to the cleanup
    // after an error jumps out.
    fz_var(id);
    fz_var(crypt);
    fz_try(ctx) {
        id = pdf_new_string(ctx, fileId.data(), fileId.size());
        const int algorithm = cipher == AttachmentCipher::Rc4      ? PDF_ENCRYPT_RC4_128
                              : cipher == AttachmentCipher::Aes128 ? PDF_ENCRYPT_AES_128
                                                                   : PDF_ENCRYPT_AES_256;
        crypt =
            pdf_new_encrypt(ctx, ownerPassword.c_str(), userPassword.c_str(), id, -4, algorithm);
        // With RC4 and AES-128 the key also depends on the object and generation number, so the
        // data must be stored as object embedded, generation 0.
        pdf_encrypt_data(ctx, crypt, embedded, 0, append, &data,
                         reinterpret_cast<const unsigned char *>(attachmentText.data()),
                         attachmentText.size());
        const bool aes256 = cipher == AttachmentCipher::Aes256;
        // The keys of an RC4 crypt filter with a 128-bit key are those of revision 3, which
        // revision 4 keeps while the metadata is encrypted.
        dictionary = std::string("<< /Filter /Standard ") +
                     (aes256 ? "/V 5 /R 6 /Length 256" : "/V 4 /R 4 /Length 128") +
                     " /CF << /StdCF << /AuthEvent /EFOpen /CFM " +
                     (cipher == AttachmentCipher::Rc4      ? "/V2 /Length 16"
                      : cipher == AttachmentCipher::Aes128 ? "/AESV2 /Length 16"
                                                           : "/AESV3 /Length 32") +
                     " >> >> /StmF /Identity /StrF /Identity /EFF /StdCF /O " +
                     hex(pdf_crypt_owner_password(ctx, crypt), aes256 ? 48 : 32) + " /U " +
                     hex(pdf_crypt_user_password(ctx, crypt), aes256 ? 48 : 32);
        if (aes256)
            dictionary += " /OE " + hex(pdf_crypt_owner_encryption(ctx, crypt), 32) + " /UE " +
                          hex(pdf_crypt_user_encryption(ctx, crypt), 32) + " /Perms " +
                          hex(pdf_crypt_permissions_encryption(ctx, crypt), 16);
        dictionary += " /P " + std::to_string(pdf_crypt_permissions(ctx, crypt)) + " >>";
    }
    // Runs after success and after failure alike, and while the context that both drops need still
    // exists.
    fz_always(ctx) {
        pdf_drop_crypt(ctx, crypt);
        pdf_drop_obj(ctx, id);
    }
    fz_catch(ctx) {
        // The message belongs to the context, so it is copied before the context is dropped.
        const std::string message = fz_caught_message(ctx);
        fz_drop_context(ctx);
        throw std::runtime_error(message);
    }
    fz_drop_context(ctx);

    std::string out = plainPdf;
    if (out.empty() || out.back() != '\n')
        out += '\n';
    // Returns the offset at which the object starts, for the cross-reference entries below.
    auto object = [&out](int num, const std::string &body) {
        const std::size_t offset = out.size();
        out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
        return offset;
    };
    // Replaces the whole catalog, so plainPdf must have its catalog as object 1 and its page tree
    // as object 2, as PdfBuilder numbers them.
    const std::size_t catalogAt =
        object(1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names "
                  "[(notes.txt) " +
                      std::to_string(fileSpec) + " 0 R] >> >> >>");
    const std::size_t fileSpecAt =
        object(fileSpec, "<< /Type /Filespec /F (notes.txt) /UF (notes.txt) /EF << /F " +
                             std::to_string(embedded) + " 0 R >> >>");
    // /Params gives the plain size and /Length the stored one. They differ for AES, which adds a
    // 16-byte initialisation vector and padding: 20 bytes of text become 48.
    const std::size_t embeddedAt =
        object(embedded, "<< /Type /EmbeddedFile /Params << /Size " +
                             std::to_string(attachmentText.size()) + " >> /Length " +
                             std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    const std::size_t encryptAt = object(encrypt, dictionary);

    const std::size_t xref = out.size();
    char line[32];
    // Two subsections, since the numbers aren't adjacent: the replaced catalog, then the three new
    // objects in number order. Each entry must be exactly 20 bytes long.
    out += "xref\n1 1\n";
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", catalogAt);
    out += line;
    out += std::to_string(fileSpec) + " 3\n";
    for (std::size_t offset : {fileSpecAt, embeddedAt, encryptAt}) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    const std::string idText =
        hex(reinterpret_cast<const unsigned char *>(fileId.data()), fileId.size());
    out += "trailer\n<< /Size " + std::to_string(encrypt + 1) + " /Root 1 0 R /Prev " +
           std::to_string(previous) + " /ID [" + idText + " " + idText + "] /Encrypt " +
           std::to_string(encrypt) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

} // namespace tt::test
