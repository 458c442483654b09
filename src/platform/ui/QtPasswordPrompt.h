#pragma once

#include "platform/ui/PasswordPrompt.h"

#include <memory>

class QDialog;

namespace tt::platform {

// The real prompt: a small modal dialog of its own, captioned with the application title.
// Enter confirms and Escape cancels here, unlike on the pages, which swallow both keys.
class QtPasswordPrompt : public PasswordPrompt {
public:
    std::optional<Password> ask(const Request &request) override;

    // The dialog ask() runs, unshown; its field is named "password". The screenshot tool and
    // the tests look at it.
    static std::unique_ptr<QDialog> makeDialog(const Request &request);
};

} // namespace tt::platform
