#pragma once

#include "platform/ui/PageHost.h"
#include "platform/ui/RunState.h"

#include <QUrl>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace tt::platform {
class DesktopOpener;
class MessageBoxes;
class SingleInstanceGuard;
} // namespace tt::platform

namespace tt::app {

class CTolvenPDFRecDlgProjDlg;

// The application object: refuses a second copy, sets the look, runs the start page as the
// main window, and offers the pages their shared commands (help, about, the confirmed
// close) and the run state they share. One per process in the program; tests build their
// own with injected services.
//
// The single-instance guard is created before this object and outlives it (main does it),
// and the QApplication exists before it.
class CTolvenPDFRecDlgProjApp : public tt::platform::PageHost {
public:
    // What the application reaches outside the process; empty members take the real one.
    struct Services {
        tt::platform::MessageBoxes *messageBoxes = nullptr; // QtMessageBoxes
        tt::platform::DesktopOpener *opener = nullptr;      // QtDesktopOpener
        std::filesystem::path executableFolder;             // the running executable's folder
        std::function<void()> quit;                         // post the event loop's end
        std::optional<QUrl> productUrl;                     // the build's TT_PRODUCT_URL
        // How long the end waits for a stopped extraction run to finish, and what it does
        // when one is still running then: end the process without tearing anything down.
        std::chrono::milliseconds workerGrace{std::chrono::seconds(10)};
        std::function<void()> abandon;
    };

    explicit CTolvenPDFRecDlgProjApp(const tt::platform::SingleInstanceGuard &guard);
    CTolvenPDFRecDlgProjApp(const tt::platform::SingleInstanceGuard &guard, Services services);
    ~CTolvenPDFRecDlgProjApp() override;
    CTolvenPDFRecDlgProjApp(const CTolvenPDFRecDlgProjApp &) = delete;
    CTolvenPDFRecDlgProjApp &operator=(const CTolvenPDFRecDlgProjApp &) = delete;

    // Start-up: the look, the single-instance test, then the start page, created and shown.
    // Returns false when the program is not to run (another copy is running); then no page
    // exists and the working folder was not touched. Otherwise the caller runs the event
    // loop until close_application() ends it, then calls ExitInstance().
    bool InitInstance();
    // Destroys the start page and with it every page, then waits for a stopped extraction run
    // still finishing. Returns the exit code; a run that outlasts the wait makes it end the
    // process instead (Services::abandon).
    int ExitInstance();

    // The start page while the application runs; nullptr before and after.
    CTolvenPDFRecDlgProjDlg *startPage() const { return m_startPage.get(); }

    // PageHost
    tt::platform::MessageBoxes &messageBoxes() override;
    tt::platform::RunState &runState() override { return m_runState; }
    void show_help() override;
    void show_about() override;
    void close_application() override;
    bool isClosing() const override { return m_closing; }
    bool open_folder(const std::filesystem::path &folder) override;

    // "TolvenTools PDF Image Extractor.chm" in the executable's folder, unless only the installed
    // help folder (share/doc/pdf-image-extractor beside bin/) holds it.
    std::filesystem::path helpFilePath() const;
    // "help/index.html" in the executable's folder: the same help as HTML.
    std::filesystem::path htmlHelpPath() const;
    // The product's web page (a build setting); empty when the build sets none.
    QUrl productUrl() const;

private:
    const tt::platform::SingleInstanceGuard &m_guard;
    Services m_services;
    std::unique_ptr<tt::platform::MessageBoxes> m_ownBoxes;
    std::unique_ptr<tt::platform::DesktopOpener> m_ownOpener;
    // Before the start page, so that it outlives every page; ExitInstance() waits for the runs
    // that use it.
    tt::platform::RunState m_runState;
    std::unique_ptr<CTolvenPDFRecDlgProjDlg> m_startPage;
    bool m_closing = false;
};

} // namespace tt::app
