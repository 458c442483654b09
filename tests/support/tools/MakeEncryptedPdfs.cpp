// Writes a PDF of the fixture builder (the sample PDF, say) again with its attachment
// encrypted and nothing else, once per crypt filter, for side-by-side runs with other readers:
//
//     make-encrypted-pdfs SOURCE.pdf DIR   (attachments-rc4.pdf, -aes128.pdf, -aes256.pdf)
//
// The attachment's password is "user", the owner password "owner".
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/EncryptedAttachment.h"

using tt::test::AttachmentCipher;

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-encrypted-pdfs SOURCE.pdf DIR\n");
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        std::stringstream plain;
        plain << in.rdbuf();
        if (!in)
            throw std::runtime_error(std::string("cannot read ") + argv[1]);
        const std::filesystem::path dir = argv[2];
        std::filesystem::create_directories(dir);
        for (const auto &[cipher, name] : {std::pair{AttachmentCipher::Rc4, "rc4"},
                                           std::pair{AttachmentCipher::Aes128, "aes128"},
                                           std::pair{AttachmentCipher::Aes256, "aes256"}}) {
            std::ofstream out(dir / (std::string("attachments-") + name + ".pdf"),
                              std::ios::binary | std::ios::trunc);
            out << tt::test::withEncryptedAttachment(plain.str(), cipher, "user", "owner",
                                                     "Notes that only the password opens.\n");
            if (!out)
                throw std::runtime_error("cannot write into " + dir.string());
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make-encrypted-pdfs: %s\n", e.what());
        return 1;
    }
    return 0;
}
