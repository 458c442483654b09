#include "platform/SingleInstanceGuard.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tt::platform {

SingleInstanceGuard::SingleInstanceGuard(const std::string &name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Abstract address: a leading NUL byte, then the name; no NUL terminator is counted.
    const std::size_t length = std::min(name.size(), sizeof(address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    const auto addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);

    // CLOEXEC: a program started from here (the browser, the help viewer) must not inherit
    // the name and keep it after this copy has ended.
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        m_errorCode = errno;
        return;
    }
    if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), addressLength) != 0) {
        m_errorCode = errno;
        m_alreadyExists = (m_errorCode == EADDRINUSE);
        ::close(m_fd);
        m_fd = -1;
    }
}

SingleInstanceGuard::~SingleInstanceGuard() {
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace tt::platform
