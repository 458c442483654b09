#pragma once

#include "support/TempDir.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace tt::test {

// Points $TMPDIR at a private folder (and hides $XDG_RUNTIME_DIR) while it lives, so the
// working folder that pages create and remove lies inside the test's own folder.
class PrivateTempFolder {
public:
    PrivateTempFolder() : m_root("tt-gui") {
        save("TMPDIR", m_oldTmpdir);
        save("XDG_RUNTIME_DIR", m_oldRuntime);
        ::setenv("TMPDIR", m_root.path().c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    ~PrivateTempFolder() {
        restore("TMPDIR", m_oldTmpdir);
        restore("XDG_RUNTIME_DIR", m_oldRuntime);
    }
    PrivateTempFolder(const PrivateTempFolder &) = delete;
    PrivateTempFolder &operator=(const PrivateTempFolder &) = delete;

    const std::filesystem::path &path() const { return m_root.path(); }

private:
    static void save(const char *name, std::optional<std::string> &slot) {
        if (const char *value = std::getenv(name))
            slot = value;
    }
    static void restore(const char *name, const std::optional<std::string> &slot) {
        if (slot)
            ::setenv(name, slot->c_str(), 1);
        else
            ::unsetenv(name);
    }

    TempDir m_root;
    std::optional<std::string> m_oldTmpdir;
    std::optional<std::string> m_oldRuntime;
};

} // namespace tt::test
