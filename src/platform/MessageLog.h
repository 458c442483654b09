#pragma once

#include <string_view>

namespace tt::platform {

// Where the headless layers send their diagnostic lines: the engine's trace, the PDF
// library's errors and warnings. Without a log they go to standard error (or standard
// output), as the wizard has them; the command line installs a log per file on the thread
// that works on the file, and decides what to show.
class MessageLog {
public:
    enum class Stream { Error, Output };

    virtual ~MessageLog() = default;
    // One line, without its newline.
    virtual void add(std::string_view line) = 0;

    // Hands line to the calling thread's log, or writes it with a newline to stream.
    static void write(std::string_view line, Stream stream = Stream::Error);
    // The calling thread's log; nullptr when it has none.
    static MessageLog *current();

    // Makes log the calling thread's log while the scope lives.
    class Scope {
    public:
        explicit Scope(MessageLog &log);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        MessageLog *m_previous;
    };
};

} // namespace tt::platform
