#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace tt::platform {

// Refuses a second running copy of the program started by the same user.
//
// Three locks, all dropped by the kernel when the holding process ends, however it ends, so a
// killed copy never leaves a stale guard behind:
// - an abstract Unix socket named by the user id and the screen ($DISPLAY). It lives in no
//   folder, so every copy of the user on that screen meets it whatever the rest of its
//   environment ($XDG_RUNTIME_DIR, $TMPDIR). A copy that finds the
//   name taken asks the holder who it is (SO_PEERCRED): only a holder of this user refuses
//   it, one of another user, who may have taken the name to keep us out, is ignored.
// - an exclusive flock on a file named like the socket (and by the machine) in a folder that
//   only this user can have made, found without the environment: "~/.cache/pdf-image-extractor"
//   of the user's home in the user database, else the system's "/run/user/<uid>". Another
//   user who takes our socket name and plants every fixed working-folder name, sending each
//   copy to a folder of its own, still meets it.
// - an exclusive flock on the working folder, held for the life of the process, so two copies
//   that would share that folder never both run, even when the socket was taken from us.
// Copies of different users do not see each other.
class SingleInstanceGuard {
public:
    // The name every copy of the program guards itself with.
    static constexpr const char *kMutexName =
        "Global\\{PDF_IMAGE_EXTRACTOR-98764tyu-09uj87-h4321-PDF_IMAGE_EXTRACTOR}";

    // The program's guard: its socket, its private lock, and a lock on the working folder of
    // this environment, which a copy refused by the others does not make.
    explicit SingleInstanceGuard(const std::string &name = kMutexName);
    // The same with the given working folder, made when missing.
    SingleInstanceGuard(const std::string &name, const std::filesystem::path &workingFolder);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    // True exactly when another process of this user holds the socket, the private lock or the
    // working folder. When none could be set up for another reason, this is false and the
    // program runs unguarded.
    bool alreadyExists() const { return m_alreadyExists; }
    // True when this copy holds the working folder's lock.
    bool holdsWorkingFolder() const { return m_folderFd >= 0; }
    // True when this copy holds the lock in its user's private folder.
    bool holdsPrivateLock() const { return m_lockFd >= 0; }

    // The socket's name in this environment (without the leading NUL of the abstract
    // namespace).
    static std::string socketName(const std::string &name);

private:
    void take(const std::string &name, const std::function<std::filesystem::path()> &workingFolder);
    void release();

    int m_socketFd = -1;
    int m_lockFd = -1;
    int m_folderFd = -1;
    std::filesystem::path m_lockFile;
    std::filesystem::path m_folder;
    bool m_alreadyExists = false;
};

} // namespace tt::platform
