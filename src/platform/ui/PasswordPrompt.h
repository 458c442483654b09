#pragma once

#include "platform/Password.h"

#include <QString>

#include <optional>

class QWidget;

namespace tt::platform {

// Asks the user for the password of a PDF file: a masked field with OK and Cancel. Like
// MessageBoxes, pages reach it through their host, so tests answer it without a human.
// Call on the UI thread only; a worker sends the call to its page through the page's
// SentMessageChannel.
class PasswordPrompt {
public:
    struct Request {
        QWidget *owner = nullptr;
        QString fileName;         // the file's name as the user knows it
        bool wrongBefore = false; // the last password given for this file was wrong
    };

    virtual ~PasswordPrompt() = default;

    // The password typed and confirmed with OK (or Enter), or nothing for Cancel (or Escape).
    virtual std::optional<Password> ask(const Request &request) = 0;

    // The prompt's texts.
    static QString question(const Request &request);
    static constexpr const char *kWrongPassword = "The password was wrong. Please try again.";
};

} // namespace tt::platform
