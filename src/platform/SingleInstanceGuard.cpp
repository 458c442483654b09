#include "platform/SingleInstanceGuard.h"

#include "platform/WorkingFolder.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tt::platform {

namespace {

struct AbstractAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};

AbstractAddress abstractAddress(const std::string &name) {
    AbstractAddress result;
    result.address.sun_family = AF_UNIX;
    // sun_path[0] stays NUL: the name lives in the abstract namespace, in no folder.
    const std::size_t size = std::min(name.size(), sizeof(result.address.sun_path) - 1);
    std::memcpy(result.address.sun_path + 1, name.data(), size);
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
    return result;
}

// The listening socket when the name was free; -1 otherwise, with heldByUs set when the
// holder is a process of this user.
int takeSocket(const std::string &name, bool &heldByUs) {
    const AbstractAddress address = abstractAddress(name);
    const auto *raw = reinterpret_cast<const sockaddr *>(&address.address);
    // CLOEXEC: a program started from here (the browser, the help viewer) must not inherit
    // the name and keep it after this copy has ended.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, raw, address.length) == 0 && ::listen(fd, SOMAXCONN) == 0)
        return fd;
    const int error = errno;
    ::close(fd);
    if (error != EADDRINUSE)
        return -1;
    // Anybody may take any abstract name, so the holder has to say who it is. The connection
    // completes without the holder accepting it, and the credentials are the holder's own,
    // set by the kernel when it started listening.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0)
        return -1;
    if (::connect(probe, raw, address.length) == 0) {
        ucred peer{};
        socklen_t size = sizeof(peer);
        if (::getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
            peer.uid == ::geteuid())
            heldByUs = true;
    }
    ::close(probe);
    return -1;
}

// What lockedUnderName gives when the name went to another file while the lock was taken.
constexpr int kNameMoved = -2;

// Locks fd, which held describes. The descriptor while path still names what it locked; -1
// when another process holds the lock (heldElsewhere set) or it cannot be taken; kNameMoved
// when the caller must open the name again. fd is closed unless returned.
int lockedUnderName(int fd, const struct stat &held, const fs::path &path, bool &heldElsewhere) {
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        heldElsewhere = (errno == EWOULDBLOCK);
        ::close(fd);
        return -1;
    }
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
        return fd;
    ::close(fd);
    return kNameMoved;
}

// The locked folder's descriptor; -1 otherwise, with heldElsewhere set when another process
// holds the lock.
int lockFolder(const fs::path &folder, bool &heldElsewhere) {
    // A copy that held the folder removes it on its way out; one that was waiting on the old
    // folder's lock then holds a folder that no longer has the name, and starts again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        ::mkdir(folder.c_str(), 0700);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct stat held {};
        if (::fstat(fd, &held) != 0 || held.st_uid != ::geteuid() || (held.st_mode & 077) != 0) {
            ::close(fd);
            return -1;
        }
        const int locked = lockedUnderName(fd, held, folder, heldElsewhere);
        if (locked != kNameMoved)
            return locked;
    }
    return -1;
}

// A folder of ours in which nobody else can have made or named anything: owned by this user and
// writable by nobody else, every part of its path checked without following a link.
bool isOwnFolder(const fs::path &folder, mode_t refused) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & refused) == 0;
}

fs::path makeOwnFolder(const fs::path &folder, mode_t refused) {
    ::mkdir(folder.c_str(), 0700);
    return isOwnFolder(folder, refused) ? folder : fs::path();
}

// Where the private lock lies, found from the user database and the system's layout, never
// from the environment, so every copy of this user finds the same folder: the program's folder
// in the user's cache under the home folder, else the runtime folder the system makes for the
// user's sessions. Another user can make neither. Empty when there is none.
fs::path privateFolder() {
    const uid_t uid = ::geteuid();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
        // The home folder itself may be reached through a link the system made (/home on
        // another disk); what lies inside it is checked link by link.
        const fs::path home = found->pw_dir;
        struct stat st {};
        if (::stat(home.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
            (st.st_mode & 022) == 0) {
            const fs::path cache = makeOwnFolder(home / ".cache", 022);
            if (!cache.empty()) {
                if (fs::path own = makeOwnFolder(cache / "pdf-image-extractor", 077); !own.empty())
                    return own;
            }
        }
    }
    const fs::path runtime = fs::path("/run/user") / std::to_string(uid);
    return isOwnFolder(runtime, 077) ? runtime : fs::path();
}

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0)
        return {};
    return name;
}

// The locked file's descriptor; -1 otherwise, with heldElsewhere set when another process
// holds the lock.
int lockFile(const fs::path &file, bool &heldElsewhere) {
    // A copy that held the file removes it on its way out; one that locked the old file just
    // then holds a file that no longer has the name, and starts again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return -1;
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) {
            ::close(fd);
            return -1;
        }
        const int locked = lockedUnderName(fd, held, file, heldElsewhere);
        if (locked != kNameMoved)
            return locked;
    }
    return -1;
}

// A copy that was killed leaves its lock file behind, unlocked; one for each screen it ran on.
// Each is removed while locked here, as its holder would have removed it, so a copy that opened
// it meanwhile finds the name gone once it holds the lock and starts again with a new file.
void removeStaleLocks(const fs::path &folder, const fs::path &own) {
    std::error_code error;
    // Bounded: the folder is this user's, but nothing says how much is in it.
    int looked = 0;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end && looked < 256;
         entry.increment(error), ++looked) {
        const fs::path path = entry->path();
        if (path == own || path.extension() != ".lock")
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat held {};
        struct stat named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            S_ISREG(held.st_mode) && ::lstat(path.c_str(), &named) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlink(path.c_str());
        ::close(fd);
    }
}

} // namespace

std::string SingleInstanceGuard::socketName(const std::string &name) {
    const std::string base = name == kMutexName ? std::string("pdf-image-extractor") : name;
    std::string socket = base + "-" + std::to_string(::geteuid());
    // One wizard per user and screen: ":0", ":0.0" and "unix:0" are one screen. Copies on two
    // screens that would share a working folder still meet at its lock.
    const char *display = std::getenv("DISPLAY");
    if (display && *display) {
        std::string text = display;
        const std::size_t colon = text.rfind(':');
        std::string host = colon == std::string::npos ? std::string() : text.substr(0, colon);
        std::string number = colon == std::string::npos ? text : text.substr(colon + 1);
        number = number.substr(0, number.find('.'));
        if (host == "unix")
            host.clear();
        socket += "-" + host + ":" + number;
    }
    return socket;
}

SingleInstanceGuard::SingleInstanceGuard(const std::string &name) {
    take(name, [] { return WorkingFolder::working_folder_path(); });
}

SingleInstanceGuard::SingleInstanceGuard(const std::string &name, const fs::path &workingFolder) {
    take(name, [&workingFolder] { return workingFolder; });
}

void SingleInstanceGuard::take(const std::string &name,
                               const std::function<fs::path()> &workingFolder) {
    bool socketHeldByUs = false;
    m_socketFd = takeSocket(socketName(name), socketHeldByUs);
    if (socketHeldByUs) {
        m_alreadyExists = true;
        return;
    }
    // Named like the socket, and by the machine: a home folder shared over the network is one
    // folder for copies on several machines, each of which may run its own.
    bool lockHeldElsewhere = false;
    if (const fs::path folder = privateFolder(); !folder.empty()) {
        m_lockFile = folder / (socketName(name) + "@" + hostName() + ".lock");
        m_lockFd = lockFile(m_lockFile, lockHeldElsewhere);
        if (m_lockFd >= 0)
            removeStaleLocks(folder, m_lockFile);
    }
    if (lockHeldElsewhere) {
        m_alreadyExists = true;
        release();
        return;
    }
    // Only now the working folder, which finding may make: a copy refused above makes none.
    const fs::path working = workingFolder();
    m_folder = working.filename().empty() ? working.parent_path() : working;
    bool folderHeldElsewhere = false;
    if (!m_folder.empty())
        m_folderFd = lockFolder(m_folder, folderHeldElsewhere);
    if (folderHeldElsewhere) {
        m_alreadyExists = true;
        release();
        return;
    }
    if (m_folderFd >= 0)
        WorkingFolder::keep_folder(m_folder);
}

SingleInstanceGuard::~SingleInstanceGuard() {
    release();
}

void SingleInstanceGuard::release() {
    if (m_folderFd >= 0) {
        WorkingFolder::keep_folder({});
        // Removed while still locked, and only when empty: what a run left in it stays where
        // it was, as it did before the lock.
        ::rmdir(m_folder.c_str());
        ::close(m_folderFd);
        m_folderFd = -1;
    }
    if (m_lockFd >= 0) {
        // Removed while still locked, so that no copy can take a lock on it afterwards that
        // the next copy, making the file anew, would not meet.
        ::unlink(m_lockFile.c_str());
        ::close(m_lockFd);
        m_lockFd = -1;
    }
    if (m_socketFd >= 0) {
        ::close(m_socketFd);
        m_socketFd = -1;
    }
}

} // namespace tt::platform
