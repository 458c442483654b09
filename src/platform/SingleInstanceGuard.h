#pragma once

#include <string>

namespace tt::platform {

// Refuses a second running copy of the program, machine-wide.
//
// The guard binds a Unix socket in Linux's abstract namespace under the given name. The
// kernel frees the name when the holding process ends, however it ends, so a killed copy
// never leaves a stale guard behind, and no file in a shared folder is involved that another
// user could plant or keep.
class SingleInstanceGuard {
public:
    // The name every copy of the program guards itself with.
    static constexpr const char *kMutexName =
        "Global\\{PDF_IMAGE_EXTRACTOR-98764tyu-09uj87-h4321-PDF_IMAGE_EXTRACTOR}";

    explicit SingleInstanceGuard(const std::string &name = kMutexName);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    // True exactly when another process holds the name. When the guard could not be set up
    // for another reason, this is false and the program runs unguarded.
    bool alreadyExists() const { return m_alreadyExists; }
    // The system's error number from taking the name; 0 when it was taken.
    int errorCode() const { return m_errorCode; }

private:
    int m_fd = -1;
    int m_errorCode = 0;
    bool m_alreadyExists = false;
};

} // namespace tt::platform
