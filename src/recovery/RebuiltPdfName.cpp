#include "recovery/RebuiltPdfName.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace tt::recovery {

std::filesystem::path RebuiltPdfName::create(const std::filesystem::path &folder) {
    // mkstemps creates the file exclusively with mode 0600, so nothing else can take the name
    // between choosing it and writing to it.
    std::string pattern = (folder / "TmpXXXXXX.pdf").string();
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0)
        return {};
    ::close(fd);
    return pattern;
}

} // namespace tt::recovery
