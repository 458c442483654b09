#include "platform/SystemError.h"

#include <cstring>

namespace tt::platform {

std::string systemErrorText(int error) {
    char buffer[256];
    // GNU strerror_r: returns either buffer or a static string, never a shared mutable one.
    return ::strerror_r(error, buffer, sizeof buffer);
}

} // namespace tt::platform
