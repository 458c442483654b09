#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tt::platform {

// What kind of "could not": most errors are plain failures, but a picture that cannot be written
// in the chosen form is refused (nothing was written and the run goes on), and one refused for
// want of memory at the time may well be written by another run.
enum class ErrorKind { Failed, Refused, RefusedForMemory };

// Why something could not be done: a sentence a user can read, the system's error number behind
// it when the system refused (0 otherwise), for callers that act on the cause, and its kind.
struct Error {
    std::string message;
    int code = 0;
    ErrorKind kind = ErrorKind::Failed;

    static Error failed(int code, std::string message) {
        return {std::move(message), code, ErrorKind::Failed};
    }
    static Error refused(std::string message) {
        return {std::move(message), 0, ErrorKind::Refused};
    }
    static Error refusedForMemory(std::string message) {
        return {std::move(message), 0, ErrorKind::RefusedForMemory};
    }
};

// What an operation at a module's edge hands back: its value, or the error that kept it from
// making one. Callers must look: a result dropped unread is a failure reported as success.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : m_content(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_content(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_content.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    T &value() { return std::get<0>(m_content); }
    const T &value() const { return std::get<0>(m_content); }
    // Only when !ok().
    const Error &error() const { return std::get<1>(m_content); }

private:
    std::variant<T, Error> m_content;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error; }
    explicit operator bool() const { return ok(); }
    // Only when !ok().
    const Error &error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

} // namespace tt::platform
