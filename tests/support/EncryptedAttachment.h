#pragma once

#include <string>

namespace tt::test {

// The cipher of the crypt filter that encrypts a file's attachments.
enum class AttachmentCipher {
    Rc4,    // /V 4 /R 4, /CFM /V2, 128-bit key
    Aes128, // /V 4 /R 4, /CFM /AESV2
    Aes256, // /V 5 /R 6, /CFM /AESV3
};

// plainPdf (a whole file, as PdfBuilder::build() gives it) with an update that adds the
// attachment "notes.txt" holding attachmentText and encrypts the file as a reader of the
// standard security handler does when only attachments are to be encrypted: /StmF and /StrF
// /Identity, /EFF naming the crypt filter that encrypts the embedded file. userPassword opens
// the attachment; the pages and images stay as plainPdf has them. The keys come from the PDF
// library's own encryption code, the salts and the AES initialisation vector from its random
// source (they change nothing a reader of the pages sees).
std::string withEncryptedAttachment(const std::string &plainPdf, AttachmentCipher cipher,
                                    const std::string &userPassword,
                                    const std::string &ownerPassword,
                                    const std::string &attachmentText);

} // namespace tt::test
