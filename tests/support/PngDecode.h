#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <QImage>

namespace tt::test {

// A PNG file taken apart chunk by chunk, with each chunk's CRC checked, and its IDAT data
// inflated, so tests can compare exact bytes.
struct PngParts {
    bool signatureOk = false;
    bool crcsOk = true;
    std::vector<std::string> chunkTypes;
    std::string ihdr;
    std::string idat;     // compressed, as stored
    std::string filtered; // inflated
    std::string iend;     // the 12 bytes of the last chunk
};

PngParts splitPng(const std::string &bytes);

// Decodes a picture file with Qt's own image reader, independent of our writer.
QImage decodeWithQt(const std::filesystem::path &file);

} // namespace tt::test
