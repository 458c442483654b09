#include "platform/SingleInstanceGuard.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tt::platform {

namespace {

// Ours alone: a real folder (not a link to one), owned by us, closed to everybody else.
bool isPrivateFolder(const fs::path &folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// A file name of the guard's name: the name itself, with any slash replaced.
std::string fileNameOf(const std::string &name) {
    std::string file = name.empty() ? std::string("guard") : name;
    for (char &c : file)
        if (c == '/')
            c = '_';
    return file + ".lock";
}

} // namespace

fs::path SingleInstanceGuard::privateFolder() {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && isPrivateFolder(runtime))
        return fs::path(runtime) / "pdf-image-extractor";
    const char *tmpdir = std::getenv("TMPDIR");
    const fs::path temp = tmpdir && tmpdir[0] == '/' ? tmpdir : "/tmp";
    // Another user may have made a folder of this name first: then it fails the check and
    // the program runs unguarded rather than in a folder that user controls.
    const fs::path folder = temp / ("pdf-image-extractor-" + std::to_string(::geteuid()));
    ::mkdir(folder.c_str(), 0700);
    return isPrivateFolder(folder) ? folder : fs::path();
}

SingleInstanceGuard::SingleInstanceGuard(const std::string &name)
    : SingleInstanceGuard(name, privateFolder()) {}

SingleInstanceGuard::SingleInstanceGuard(const std::string &name, const fs::path &folder) {
    // In the runtime folder the guard has a subfolder of its own; it is made private too.
    if (!folder.empty())
        ::mkdir(folder.c_str(), 0700);
    if (folder.empty() || !isPrivateFolder(folder)) {
        m_errorCode = EACCES;
        return;
    }
    const fs::path file = folder / fileNameOf(name);
    // CLOEXEC: a program started from here (the browser, the help viewer) must not inherit
    // the lock and keep it after this copy has ended.
    m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (m_fd < 0) {
        m_errorCode = errno;
        return;
    }
    int locked;
    do {
        locked = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        m_errorCode = errno;
        m_alreadyExists = (m_errorCode == EWOULDBLOCK);
        ::close(m_fd);
        m_fd = -1;
    }
}

SingleInstanceGuard::~SingleInstanceGuard() {
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace tt::platform
