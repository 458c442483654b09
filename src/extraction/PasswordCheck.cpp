#include "extraction/PasswordCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "recovery/StandardSecurity.h"

namespace tt::extraction {

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytesOf(fz_context *ctx, pdf_obj *string) {
    if (!pdf_is_string(ctx, string))
        return {};
    const auto *data = reinterpret_cast<const unsigned char *>(pdf_to_str_buf(ctx, string));
    return Bytes(data, data + pdf_to_str_len(ctx, string));
}

// A crypt filter that leaves its data as it is: none named (the default), /Identity, or one
// of /CF whose method is /None.
bool identityFilter(fz_context *ctx, pdf_obj *encrypt, pdf_obj *name) {
    if (!name || pdf_name_eq(ctx, name, PDF_NAME(Identity)))
        return true;
    pdf_obj *filter = pdf_dict_get(ctx, pdf_dict_get(ctx, encrypt, PDF_NAME(CF)), name);
    return pdf_is_dict(ctx, filter) &&
           pdf_name_eq(ctx, pdf_dict_get(ctx, filter, PDF_NAME(CFM)), PDF_NAME(None));
}

// Crypt filters exist from version 4 on; below it every string and stream is encrypted.
bool pagesNeedNoKey(fz_context *ctx, pdf_obj *encrypt) {
    const int version = pdf_dict_get_int(ctx, encrypt, PDF_NAME(V));
    return (version == 4 || version == 5) &&
           identityFilter(ctx, encrypt, pdf_dict_get(ctx, encrypt, PDF_NAME(StmF))) &&
           identityFilter(ctx, encrypt, pdf_dict_get(ctx, encrypt, PDF_NAME(StrF)));
}

Bytes sha2(int bits, const Bytes &data) {
    Bytes digest(bits / 8);
    if (bits == 256) {
        fz_sha256 sha;
        fz_sha256_init(&sha);
        fz_sha256_update(&sha, data.data(), data.size());
        fz_sha256_final(&sha, digest.data());
    } else {
        unsigned char full[64];
        fz_sha512 sha;
        if (bits == 384) {
            fz_sha384_init(&sha);
            fz_sha384_update(&sha, data.data(), data.size());
            fz_sha384_final(&sha, full);
        } else {
            fz_sha512_init(&sha);
            fz_sha512_update(&sha, data.data(), data.size());
            fz_sha512_final(&sha, full);
        }
        std::memcpy(digest.data(), full, digest.size());
    }
    return digest;
}

// The hash of revision 6 (ISO 32000-2, algorithm 2.B) for the empty password: SHA-256 of salt
// and owner data, then rounds of AES-128 over 64 copies of the last hash and the data, each
// hashed by the SHA-2 that the sum of its first 16 bytes picks, until at least 64 rounds are
// done and the last byte of the round's data is no larger than the round count less 32.
Bytes hardenedHash(const Bytes &salt, const Bytes &userData) {
    Bytes seed = salt;
    seed.insert(seed.end(), userData.begin(), userData.end());
    Bytes hash = sha2(256, seed);
    for (int round = 1;; ++round) {
        Bytes block = hash;
        block.insert(block.end(), userData.begin(), userData.end());
        Bytes data;
        data.reserve(block.size() * 64);
        for (int copy = 0; copy < 64; ++copy)
            data.insert(data.end(), block.begin(), block.end());
        fz_aes aes;
        if (fz_aes_setkey_enc(&aes, hash.data(), 128) != 0)
            return {};
        unsigned char iv[16];
        std::memcpy(iv, hash.data() + 16, 16);
        fz_aes_crypt_cbc(&aes, FZ_AES_ENCRYPT, data.size(), iv, data.data(), data.data());
        int sum = 0;
        for (int i = 0; i < 16; ++i)
            sum += data[i];
        hash = sha2(256 + 128 * (sum % 3), data);
        if (round >= 64 && data.back() <= round - 32)
            break;
    }
    hash.resize(32);
    return hash;
}

// Revisions 5 and 6: the file key the empty owner password gives, or nothing. The first 32
// bytes of the owner entry are the hash of the password, its validation salt and the user
// entry; the hash with the key salt decrypts the owner key entry (/OE) into the file key.
Bytes emptyOwnerKeySha(int revision, const Bytes &owner, const Bytes &user, const Bytes &ownerKey) {
    if (owner.size() < 48 || user.size() < 48 || ownerKey.size() != 32)
        return {};
    const Bytes userData(user.begin(), user.begin() + 48);
    const auto hashOf = [&](std::size_t saltAt) {
        const Bytes salt(owner.begin() + saltAt, owner.begin() + saltAt + 8);
        if (revision == 6)
            return hardenedHash(salt, userData);
        Bytes input = salt;
        input.insert(input.end(), userData.begin(), userData.end());
        return sha2(256, input);
    };
    const Bytes validation = hashOf(32);
    if (validation.size() != 32 || !std::equal(validation.begin(), validation.end(), owner.begin()))
        return {};
    const Bytes intermediate = hashOf(40);
    fz_aes aes;
    if (intermediate.size() != 32 || fz_aes_setkey_dec(&aes, intermediate.data(), 256) != 0)
        return {};
    unsigned char iv[16] = {};
    Bytes key(32);
    fz_aes_crypt_cbc(&aes, FZ_AES_DECRYPT, 32, iv, ownerKey.data(), key.data());
    return key;
}

// The file key when the empty password is the owner password; nothing otherwise. The entries
// are those the library read from the encryption dictionary when it opened the file: the
// dictionary read again later, from a repaired file, may come with its strings decrypted.
Bytes emptyOwnerKey(fz_context *ctx, pdf_document *doc) {
    pdf_crypt *crypt = doc->crypt;
    const int revision = pdf_crypt_revision(ctx, crypt);
    const auto entry = [](const unsigned char *data, std::size_t size) {
        return data ? Bytes(data, data + size) : Bytes();
    };
    if (revision == 5 || revision == 6)
        return emptyOwnerKeySha(revision, entry(pdf_crypt_owner_password(ctx, crypt), 48),
                                entry(pdf_crypt_user_password(ctx, crypt), 48),
                                entry(pdf_crypt_owner_encryption(ctx, crypt), 32));
    if (revision < 2 || revision > 4)
        return {};
    // The key length the library derived, so that the two keys can be compared.
    const int bits = pdf_crypt_length(ctx, crypt);
    if (bits % 8 != 0)
        return {};
    const auto text = [](const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); };
    recovery::StandardSecurity::KeyEntries entries;
    entries.revision = revision;
    entries.keyLength = revision == 2 ? 5 : static_cast<std::size_t>(bits / 8);
    entries.owner = text(entry(pdf_crypt_owner_password(ctx, crypt), 32));
    entries.user = text(entry(pdf_crypt_user_password(ctx, crypt), 32));
    entries.permissions = pdf_crypt_permissions(ctx, crypt);
    entries.firstId = text(bytesOf(
        ctx, pdf_array_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(ID)), 0)));
    entries.encryptMetadata = pdf_crypt_encrypt_metadata(ctx, crypt) != 0;
    const std::string key = recovery::StandardSecurity::ownerKey(entries, "");
    return Bytes(key.begin(), key.end());
}

} // namespace

bool PasswordCheck::opens(fz_context *ctx, pdf_document *doc, const std::string &password) {
    if (!pdf_needs_password(ctx, doc))
        return true;
    if (!password.empty() && pdf_authenticate_password(ctx, doc, password.c_str()))
        return true;
    pdf_obj *encrypt = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt));
    if (!pdf_is_dict(ctx, encrypt) || !doc->crypt)
        return false;
    if (pagesNeedNoKey(ctx, encrypt))
        return true;
    const Bytes key = emptyOwnerKey(ctx, doc);
    if (key.empty())
        return false;
    // The library's check of the empty password ends with the owner entry, which leaves the key
    // it gives in place (a wrong password tried above left another one); the pages open only
    // when that is the key found here.
    (void)pdf_authenticate_password(ctx, doc, "");
    const unsigned char *held = pdf_crypt_key(ctx, doc->crypt);
    return held && std::memcmp(held, key.data(), key.size()) == 0;
}

} // namespace tt::extraction
