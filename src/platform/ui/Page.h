#pragma once

#include "platform/ui/TemplateDialog.h"

#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tt::platform {

class MessageBoxes;
class PageHost;
class SentMessageChannel;
struct RunState;

// Where a page's template puts the Help and Close buttons of its bottom row: a dialog unit
// off on some pages. The caption buttons sit at the same place on every page.
struct ChromePlacement {
    DluRect help{5, 248, 55, 18};
    DluRect close{370, 248, 55, 18};
};

// A wizard page: a TemplateDialog that is a top-level window of its own (in the taskbar,
// minimizable), with the chrome that every page shares. A page class only fills in its
// content:
//
//   class MyPage : public tt::platform::Page {
//   public:
//       explicit MyPage(Page &owningPage) : Page(dialogTemplate163(), owningPage) {}
//       static const DialogTemplate &dialogTemplate163();  // Page::withChrome(163, ...)
//   protected:
//       void initialisePage() override;            // the page's own set-up
//       QString closeRefusal() const override;     // Close guard, if any
//   };
//
//   auto page = std::make_unique<MyPage>(*this);   // constructor: cheap, no window work
//   page->create();                                // chrome + initialisePage()
//   page->showPage();
//   hide();
//
// Chrome: withChrome() adds its controls to a page's template, and create() wires them by
// these numbers:
// - 1004 Help (a MenuButton): drops menu 164; "Help" runs the host's show_help, "About"
//   its show_about.
// - 2 Close, 1007 caption close, and a close request from the window system: closeCommand().
// - 1005 caption minimize: minimizes this page only.
// Every page's images and tooltips come from its template. Next, Back, Home and Stop
// differ by page; connect them with onClicked() in initialisePage() and use the navigation
// helpers below.
//
// Ownership: the page that creates another page holds it (std::unique_ptr) and deletes it
// before it creates the next of its kind; pages have no Qt parent, so each is a window of
// its own, and deleting a page deletes the pages it holds.
class Page : public TemplateDialog {
    Q_OBJECT
public:
    // Control numbers that mean the same on every page.
    static constexpr int kCloseButton = 2;
    static constexpr int kHelpButton = 1004;
    static constexpr int kMinimizeButton = 1005;
    static constexpr int kCaptionCloseButton = 1007;
    // The help menu's commands.
    static constexpr int kHelpCommand = 32771;
    static constexpr int kAboutCommand = 32773;

    // The size of every page's template, in dialog units.
    static constexpr int kPageWidth = 430;
    static constexpr int kPageHeight = 270;

    // A page's template: its own controls, then Help, the page's buttons of the bottom row,
    // Close and the two caption buttons, each shared one with its images and tooltip. The
    // order is the creation order, and so the order of the Tab key: Help, the page's buttons
    // from left to right, Close.
    static DialogTemplate withChrome(int number, std::vector<ControlTemplate> content,
                                     std::vector<ControlTemplate> bottomRow,
                                     ChromePlacement placement = {});

    // Builds the page that a page's Next opens, owned by owningPage. The application sets it,
    // so a page never names the page that follows it.
    using NextPageFactory = std::function<std::unique_ptr<Page>(Page &owningPage)>;

    // A page without an owning page (the start page, or a page under test).
    Page(const DialogTemplate &dialogTemplate, PageHost &host);
    // A page created by owningPage's Next; it shares its owner's host.
    Page(const DialogTemplate &dialogTemplate, Page &owningPage);
    ~Page() override;

    // Menu 164, the help menu of every page.
    static const MenuTemplate &helpMenu();

    // Builds the page's window: window text, icon, chrome, then, with the working folder
    // removed, initialisePage(). Once.
    void create();
    bool isCreated() const { return m_created; }
    // True once destroyWindow() has run (Back): the page object stays with its owning page
    // but is never shown again.
    bool isWindowDestroyed() const { return m_windowDestroyed; }

    PageHost &host() const { return *m_host; }
    MessageBoxes &messageBoxes() const;
    // The host's run state, which every page of the wizard shares.
    RunState &runState() const;
    Page *owningPage() const { return m_owningPage; }
    // The first page of the chain of owners (the start page).
    Page *homePage();

    // The channel through which this page's workers reach it (see SentMessageChannel).
    std::shared_ptr<SentMessageChannel> channel() const { return m_channel; }

    // --- Busy state
    // True from the start of the page's job until its worker has ended, its end steps
    // included, however it ended: a confirmed Stop only asks the worker to end, and the page
    // stays busy until it has. Every guard of the page but Stop's reads it (Stop reads the
    // running flag, which a confirmed Stop lowers at once). UI thread only.
    bool isBusy() const { return m_busy; }
    // How long after a confirmed Stop a Close may end the application although the worker
    // still runs: not every library call can be ended at once, and the user must not be
    // held by one that cannot.
    static constexpr std::chrono::milliseconds kCloseAfterStop{2000};
    // The page's job has started (busy), has been asked to stop, has ended (idle). The page
    // says so itself; public so that a test can hold a page busy as its job would.
    void jobStarted();
    void jobStopRequested();
    void jobEnded();

    // --- Navigation
    // Shows the page, on top and active. A page shown for the first time takes the place
    // of its owning page, so the wizard stays where the user put it; the first page starts
    // in the middle of the screen, or at its top left when it is larger than the screen.
    void showPage();
    // Back: shows the owning page as it was left, in this page's place, and destroys this
    // page's window.
    void goBackToOwner();
    // Home: ends this page as a dialog ends with OK (hidden) and shows the home page.
    void goHome();
    // Hides the page for good and closes its channel.
    void destroyWindow();

    // --- Chrome commands (public so that a test, a menu or a sent message can run them)
    // Help menu command: kHelpCommand or kAboutCommand; others do nothing.
    void helpCommand(int command);
    // Close: the page's guard, then "Do you want to close the application?", then on Yes
    // the host's close_application().
    void closeCommand();
    void minimizeCommand();

protected:
    // The page's own initialisation, after its controls and chrome exist.
    virtual void initialisePage() {}
    // Close guard: the message that refuses Close while the page's job runs, or an empty
    // string when Close may ask its question.
    virtual QString closeRefusal() const { return {}; }
    // Called by destroyWindow(), after the channel has closed.
    virtual void pageWindowDestroyed() {}

    // The Close guard's test: busy, unless a Stop was confirmed kCloseAfterStop ago or more.
    bool closeWaitsForJob() const;

    // Runs handler when the control with this number (a button) is clicked.
    void onClicked(int number, std::function<void()> handler);
    // Notices and questions owned by this page.
    void information(const QString &text);
    bool confirm(const QString &text);

    void closeEvent(QCloseEvent *event) override;

private:
    PageHost *m_host = nullptr;
    QPointer<Page> m_owningPage;
    std::shared_ptr<SentMessageChannel> m_channel;
    bool m_created = false;
    bool m_windowDestroyed = false;
    bool m_placed = false;
    bool m_busy = false;
    std::chrono::steady_clock::time_point m_stopRequestedAt{};
    bool m_stopRequested = false;
};

} // namespace tt::platform
