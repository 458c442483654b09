#pragma once

#include <filesystem>

namespace tt::platform {

class MessageBoxes;
class PasswordPrompt;
struct RunState;

// What the application object offers every page: its message boxes and the commands that
// all pages share. The real host is the application object; tests give their own.
class PageHost {
public:
    virtual ~PageHost() = default;

    virtual MessageBoxes &messageBoxes() = 0;
    // The run state the pages share: the user's choice handed from page to page and the
    // running flag of their guards. It outlives every page and every run the pages start.
    virtual RunState &runState() = 0;
    // The help menu's two commands.
    virtual void show_help() = 0;
    virtual void show_about() = 0;
    // A Close the user has confirmed: remove the working folder, open the product's web
    // page and end the application once the current handler has returned.
    virtual void close_application() = 0;
    // True once a confirmed Close is ending the application: a page's window may then go
    // without asking again.
    virtual bool isClosing() const { return false; }
    // Shows a folder in the desktop's file manager (the default handler, never a shell).
    // Returns false when no file manager could be started, for the page to say so; what a
    // started one does next is the desktop's to report. A host without a desktop opens
    // nothing.
    virtual bool open_folder(const std::filesystem::path &) { return true; }
    // The prompt for a PDF file's password: the real dialog unless the host has its own.
    virtual PasswordPrompt &passwordPrompt();
};

} // namespace tt::platform
