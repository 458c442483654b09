#pragma once

#include <filesystem>

namespace tt::test {

// One PDF of a batch: two pages and three images (a JPEG photograph, a Flate RGB picture and a
// gray one), varied by index so that no two files of a batch are alike.
void writeBatchPdf(int index, const std::filesystem::path &file);

} // namespace tt::test
