#include "extraction/PasswordCheck.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace tt::extraction {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char kPadding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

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

std::array<unsigned char, 16> md5Of(const Bytes &data) {
    fz_md5 md5;
    fz_md5_init(&md5);
    fz_md5_update(&md5, data.data(), data.size());
    std::array<unsigned char, 16> digest{};
    fz_md5_final(&md5, digest.data());
    return digest;
}

Bytes rc4(const unsigned char *key, std::size_t keyLength, const Bytes &data) {
    fz_arc4 arc4;
    fz_arc4_init(&arc4, key, keyLength);
    Bytes out(data.size());
    fz_arc4_encrypt(&arc4, out.data(), data.data(), data.size());
    return out;
}

// Revisions 2 to 4: the file key the empty owner password gives, or nothing when the empty
// password is not the owner password. The owner entry holds the user password encrypted under
// a key of the owner password (algorithm 7); that password then gives the file key (algorithm
// 2), which must make the user entry (algorithms 4 and 5).
Bytes emptyOwnerKeyMd5(int revision, std::size_t length, const Bytes &owner, const Bytes &user,
                       int permissions, const Bytes &id, bool encryptMetadata) {
    if (owner.size() < 32 || user.size() < 16 || length < 5 || length > 16)
        return {};
    auto ownerKey = md5Of(Bytes(kPadding, kPadding + 32));
    if (revision >= 3)
        for (int i = 0; i < 50; ++i)
            ownerKey = md5Of(Bytes(ownerKey.begin(), ownerKey.begin() + length));
    Bytes userPassword(owner.begin(), owner.begin() + 32);
    if (revision == 2) {
        userPassword = rc4(ownerKey.data(), length, userPassword);
    } else {
        for (int round = 19; round >= 0; --round) {
            unsigned char key[16];
            for (std::size_t i = 0; i < length; ++i)
                key[i] = static_cast<unsigned char>(ownerKey[i] ^ round);
            userPassword = rc4(key, length, userPassword);
        }
    }

    Bytes input = userPassword;
    input.insert(input.end(), owner.begin(), owner.begin() + 32);
    const auto p = static_cast<std::uint32_t>(permissions);
    for (int i = 0; i < 4; ++i)
        input.push_back(static_cast<unsigned char>((p >> (8 * i)) & 0xFF));
    input.insert(input.end(), id.begin(), id.end());
    if (revision >= 4 && !encryptMetadata)
        input.insert(input.end(), 4, 0xFF);
    auto digest = md5Of(input);
    if (revision >= 3)
        for (int i = 0; i < 50; ++i)
            digest = md5Of(Bytes(digest.begin(), digest.begin() + length));
    Bytes key(digest.begin(), digest.begin() + length);

    if (revision == 2) {
        if (user.size() < 32 || rc4(key.data(), length, Bytes(kPadding, kPadding + 32)) !=
                                    Bytes(user.begin(), user.begin() + 32))
            return {};
        return key;
    }
    Bytes seed(kPadding, kPadding + 32);
    seed.insert(seed.end(), id.begin(), id.end());
    const auto hash = md5Of(seed);
    Bytes check = rc4(key.data(), length, Bytes(hash.begin(), hash.end()));
    for (int round = 1; round <= 19; ++round) {
        unsigned char roundKey[16];
        for (std::size_t i = 0; i < length; ++i)
            roundKey[i] = static_cast<unsigned char>(key[i] ^ round);
        check = rc4(roundKey, length, check);
    }
    if (!std::equal(check.begin(), check.end(), user.begin()))
        return {};
    return key;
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
    return emptyOwnerKeyMd5(
        revision, revision == 2 ? 5 : static_cast<std::size_t>(bits / 8),
        entry(pdf_crypt_owner_password(ctx, crypt), 32),
        entry(pdf_crypt_user_password(ctx, crypt), 32), pdf_crypt_permissions(ctx, crypt),
        bytesOf(ctx, pdf_array_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(ID)), 0)),
        pdf_crypt_encrypt_metadata(ctx, crypt) != 0);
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
