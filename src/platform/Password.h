#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tt::platform {

// A password the user typed for one PDF file. It lives in memory only as long as the run
// that needs it, is never written to a file, a log or a trace line, and is overwritten
// before its memory goes back.
class Password {
public:
    Password() = default;
    explicit Password(std::string text) : m_text(std::move(text)) {}
    Password(const Password &other) = default;
    Password &operator=(const Password &other) {
        if (this != &other) {
            wipe();
            m_text = other.m_text;
        }
        return *this;
    }
    Password(Password &&other) noexcept : m_text(std::move(other.m_text)) { other.wipe(); }
    Password &operator=(Password &&other) noexcept {
        if (this != &other) {
            wipe();
            m_text = std::move(other.m_text);
            other.wipe();
        }
        return *this;
    }
    ~Password() { wipe(); }

    const std::string &text() const { return m_text; }
    bool empty() const { return m_text.empty(); }

    // Overwrites the characters, then lets the string go empty.
    void wipe() {
        std::fill(m_text.begin(), m_text.end(), '\0');
        // Keeps the stores above from being dropped as dead.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        m_text.clear();
    }

private:
    std::string m_text;
};

// Asked for the password of a PDF file that needs one: the password to try, or nothing
// when the user would rather skip the file. retry is true when the last answer was wrong.
// Called on the thread that opens the file; the answerer brings the question to the user.
using PasswordProvider =
    std::function<std::optional<Password>(const std::filesystem::path &pdf, bool retry)>;

} // namespace tt::platform
