#pragma once

#include <filesystem>
#include <string>

namespace tt::platform {

// Refuses a second running copy of the program started by the same user.
//
// The guard is a lock (flock) on a file in a folder only this user can reach: the user's
// runtime folder ($XDG_RUNTIME_DIR) when it is private to them, else a folder of their own
// under the temporary folder. The kernel drops the lock when the holding process ends,
// however it ends, so a killed copy never leaves a stale guard behind; and since nobody else
// can create, open or lock a file there, another user can neither take the guard from us nor
// keep our program from starting. Copies of different users do not see each other.
class SingleInstanceGuard {
public:
    // The name every copy of the program guards itself with.
    static constexpr const char *kMutexName =
        "Global\\{PDF_IMAGE_EXTRACTOR-98764tyu-09uj87-h4321-PDF_IMAGE_EXTRACTOR}";

    explicit SingleInstanceGuard(const std::string &name = kMutexName);
    // The same in the given folder, which must be private to this user like the default one.
    SingleInstanceGuard(const std::string &name, const std::filesystem::path &folder);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    // True exactly when another process of this user holds the name. When the guard could not
    // be set up for another reason, this is false and the program runs unguarded.
    bool alreadyExists() const { return m_alreadyExists; }
    // The system's error number from taking the name; 0 when it was taken.
    int errorCode() const { return m_errorCode; }

    // The folder the guard lives in by default, made when missing; empty when no folder
    // private to this user can be had.
    static std::filesystem::path privateFolder();

private:
    int m_fd = -1;
    int m_errorCode = 0;
    bool m_alreadyExists = false;
};

} // namespace tt::platform
