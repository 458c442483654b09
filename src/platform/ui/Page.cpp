#include "platform/ui/Page.h"

#include "platform/ProductInfo.h"
#include "platform/WorkingFolder.h"
#include "platform/ui/MenuButton.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/PageHost.h"
#include "platform/ui/Resources.h"
#include "platform/ui/SentMessageChannel.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace tt::platform {

namespace {

constexpr const char *kCloseQuestion = "Do you want to close the application?";
constexpr const char *kHelpTooltip = "Help for TolvenTools PDF Image Extractor";
constexpr const char *kCloseTooltip = "Close the application";
constexpr const char *kMinimizeTooltip = "Minimize the application";

constexpr Qt::WindowFlags kPageFlags = Qt::Window | Qt::WindowMinimizeButtonHint |
                                       Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;

} // namespace

Page::Page(const DialogTemplate &dialogTemplate, PageHost &host)
    : TemplateDialog(dialogTemplate, nullptr, kPageFlags), m_host(&host),
      m_channel(SentMessageChannel::open(*this)) {}

Page::Page(const DialogTemplate &dialogTemplate, Page &owningPage)
    : TemplateDialog(dialogTemplate, nullptr, kPageFlags), m_host(owningPage.m_host),
      m_owningPage(&owningPage), m_channel(SentMessageChannel::open(*this)) {}

Page::~Page() {
    // After destroyWindow() this is a second close of the same channel, so close() has to accept
    // being called twice.
    m_channel->close();
}

DialogTemplate Page::withChrome(int number, std::vector<ControlTemplate> content,
                                std::vector<ControlTemplate> bottomRow, ChromePlacement placement) {
    DialogTemplate page{number, kPageWidth, kPageHeight, std::move(content)};
    std::vector<ControlTemplate> &controls = page.controls;
    controls.push_back(
        {kHelpButton, ControlKind::MenuButton, "Help", placement.help, 138, 140, kHelpTooltip});
    controls.insert(controls.end(), bottomRow.begin(), bottomRow.end());
    controls.push_back(
        {kCloseButton, ControlKind::PushButton, "Close", placement.close, 135, 136, kCloseTooltip});
    controls.push_back({kMinimizeButton,
                        ControlKind::IconButton,
                        "",
                        {393, 0, 18, 14},
                        144,
                        145,
                        kMinimizeTooltip});
    controls.push_back({kCaptionCloseButton,
                        ControlKind::IconButton,
                        "",
                        {411, 0, 18, 14},
                        161,
                        134,
                        kCloseTooltip});
    return page;
}

const MenuTemplate &Page::helpMenu() {
    static const MenuTemplate menu{164, {{kHelpCommand, "Help"}, {kAboutCommand, "About"}}};
    return menu;
}

void Page::create() {
    if (m_created)
        return;
    m_created = true;
    setWindowTitle(QString::fromUtf8(kApplicationTitle));
    const QIcon icon = Resources::applicationIcon();
    if (!icon.isNull())
        setWindowIcon(icon);

    if (auto *help = control<MenuButton>(kHelpButton)) {
        help->setMenuTemplate(helpMenu());
        connect(help, &MenuButton::commandChosen, this, &Page::helpCommand);
    }
    onClicked(kCloseButton, [this] { closeCommand(); });
    onClicked(kCaptionCloseButton, [this] { closeCommand(); });
    onClicked(kMinimizeButton, [this] { minimizeCommand(); });

    // Every page starts on no working folder: the start page removes what an earlier run of
    // the program left behind, the others what the page before them left. It goes before the
    // page's own set-up, which may start a run that makes the folder again.
    WorkingFolder::remove_working_folder();
    initialisePage();
}

MessageBoxes &Page::messageBoxes() const {
    return m_host->messageBoxes();
}

RunState &Page::runState() const {
    return m_host->runState();
}

Page *Page::homePage() {
    Page *page = this;
    while (page->m_owningPage)
        page = page->m_owningPage;
    return page;
}

void Page::showPage() {
    if (!m_placed) {
        m_placed = true;
        // The owner's position counts only while it is visible, so show the new page before hiding
        // its owner.
        if (m_owningPage && m_owningPage->isVisible()) {
            move(m_owningPage->pos());
        } else if (!m_owningPage) {
            if (QScreen *screen = QGuiApplication::primaryScreen()) {
                // Centred, but never starting off the screen: a page wider or taller than the
                // screen (a large scale factor) keeps its size and starts at the top left.
                const QRect available = screen->availableGeometry();
                // With 1920 available from x = 0, a page 2400 wide centres at left = -240, and the
                // maximum below brings it to 0.
                QRect frame(QPoint(), frameGeometry().size());
                frame.moveCenter(available.center());
                move(std::max(frame.left(), available.left()),
                     std::max(frame.top(), available.top()));
            }
        }
    }
    // show() alone would leave a minimized page minimized.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void Page::goBackToOwner() {
    if (m_owningPage) {
        // The page comes back where this one is now, not where it was left: the user may
        // have moved the wizard meanwhile.
        m_owningPage->m_placed = true;
        m_owningPage->move(pos());
        m_owningPage->showPage();
    }
    destroyWindow();
}

void Page::goHome() {
    Page *home = homePage();
    if (home != this) {
        // Marked as placed so that showPage() keeps the position set here instead of choosing one.
        home->m_placed = true;
        home->move(pos());
    }
    // Unlike goBackToOwner(), this neither closes the channel nor calls pageWindowDestroyed().
    done(QDialog::Accepted);
    if (home != this)
        home->showPage();
}

void Page::destroyWindow() {
    if (m_windowDestroyed)
        return;
    // Set first, so a call from within pageWindowDestroyed() does nothing.
    m_windowDestroyed = true;
    // The channel closes before the hook runs, so the hook can rely on it being closed.
    m_channel->close();
    hide();
    pageWindowDestroyed();
}

void Page::helpCommand(int command) {
    if (command == kHelpCommand)
        m_host->show_help();
    else if (command == kAboutCommand)
        m_host->show_about();
}

void Page::closeCommand() {
    // The guard comes before the question, so a user whose Close is refused is not asked to
    // confirm it.
    const QString refusal = closeRefusal();
    if (!refusal.isEmpty()) {
        information(refusal);
        return;
    }
    if (!messageBoxes().question(this, QString::fromUtf8(kCloseQuestion)))
        return;
    m_host->close_application();
}

void Page::minimizeCommand() {
    showMinimized();
}

void Page::jobStarted() {
    m_busy = true;
    m_stopRequested = false;
}

void Page::jobStopRequested() {
    // The first Stop counts: the worker has been asked since then.
    if (m_busy && !m_stopRequested) {
        m_stopRequested = true;
        m_stopRequestedAt = std::chrono::steady_clock::now();
    }
}

void Page::jobEnded() {
    m_busy = false;
    m_stopRequested = false;
}

bool Page::closeWaitsForJob() const {
    if (!m_busy)
        return false;
    return !m_stopRequested ||
           std::chrono::steady_clock::now() - m_stopRequestedAt < kCloseAfterStop;
}

void Page::onClicked(int number, std::function<void()> handler) {
    // Naming this page as the receiver ends the connection when the page is deleted, so the
    // handler may capture the page.
    if (auto *button = control<QAbstractButton>(number))
        connect(button, &QAbstractButton::clicked, this,
                [handler = std::move(handler)] { handler(); });
}

void Page::information(const QString &text) {
    messageBoxes().information(this, text);
}

bool Page::confirm(const QString &text) {
    return messageBoxes().confirm(this, text);
}

void Page::closeEvent(QCloseEvent *event) {
    // A close request from the window system is the Close command; the window itself only
    // goes by the page's own navigation. Once a confirmed Close is ending the application,
    // the windows go without a second question.
    if (m_host->isClosing()) {
        event->accept();
        return;
    }
    // Ignored whatever the user answers: a confirmed Close ends the application through the host,
    // not through this event.
    event->ignore();
    // A page not yet created, already destroyed or hidden asks nothing.
    if (m_created && !m_windowDestroyed && isVisible())
        closeCommand();
}

} // namespace tt::platform
