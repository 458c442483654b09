#pragma once

#include "platform/ui/PageHost.h"
#include "platform/ui/RunState.h"
#include "support/ui/ScriptedMessageBoxes.h"
#include "support/ui/ScriptedPasswordPrompt.h"

#include <filesystem>
#include <vector>

namespace tt::test {

// A page host for page tests: scripted message boxes, a run state of its own, and counters in
// place of help, about and the application's end.
class TestPageHost : public tt::platform::PageHost {
public:
    ScriptedMessageBoxes boxes;
    ScriptedPasswordPrompt passwords;
    tt::platform::RunState state;
    int helpShown = 0;
    int aboutShown = 0;
    int applicationClosed = 0;
    std::vector<std::filesystem::path> foldersOpened;
    // What open_folder answers: false stands for a desktop that has no file manager.
    bool folderOpens = true;

    tt::platform::MessageBoxes &messageBoxes() override { return boxes; }
    tt::platform::RunState &runState() override { return state; }
    void show_help() override { ++helpShown; }
    void show_about() override { ++aboutShown; }
    void close_application() override { ++applicationClosed; }
    bool open_folder(const std::filesystem::path &folder) override {
        foldersOpened.push_back(folder);
        return folderOpens;
    }
    tt::platform::PasswordPrompt &passwordPrompt() override { return passwords; }
};

} // namespace tt::test
