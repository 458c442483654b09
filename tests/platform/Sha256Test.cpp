/*
 * Hashes each input twice, once in a single call and once in pieces, and expects the same hex
 * digest both ways.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Sha256.h"

using tt::platform::Sha256;

// The standard's test vectors, whole and fed in uneven pieces across block edges.
TEST(Sha256, KnownDigests) {
    const struct {
        std::string input;
        const char *digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Sha256::hexOf(c.input.data(), c.input.size()), c.digest) << c.input.size();
        Sha256 pieces;
        // Piece lengths run 1, 14, 27, 40 and so on, then stay within 13 to 109, so they keep
        // missing the 64-byte block edges. The 56-byte input is split as 1, 14, 27, 14; empty
        // input skips the loop.
        for (std::size_t at = 0, step = 1; at < c.input.size(); at += step, step = step % 97 + 13)
            pieces.update(c.input.data() + at, std::min(step, c.input.size() - at));
        EXPECT_EQ(pieces.finishHex(), c.digest) << c.input.size();
    }
}
