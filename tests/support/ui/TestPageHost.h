#pragma once

#include "platform/ui/PageHost.h"
#include "support/ui/ScriptedMessageBoxes.h"
#include "support/ui/ScriptedPasswordPrompt.h"

namespace tt::test {

// A page host for page tests: scripted message boxes, and counters in place of help,
// about and the application's end.
class TestPageHost : public tt::platform::PageHost {
public:
    ScriptedMessageBoxes boxes;
    ScriptedPasswordPrompt passwords;
    int helpShown = 0;
    int aboutShown = 0;
    int applicationClosed = 0;

    tt::platform::MessageBoxes &messageBoxes() override { return boxes; }
    void show_help() override { ++helpShown; }
    void show_about() override { ++aboutShown; }
    void close_application() override { ++applicationClosed; }
    tt::platform::PasswordPrompt &passwordPrompt() override { return passwords; }
};

} // namespace tt::test
