#include "app/ui/CTolvenPDFRecDlgProjApp.h"

#include "BuildConfig.h"
#include "app/ui/CTolvenAboutDlg.h"
#include "app/ui/CTolvenPDFRecDlgProjDlg.h"
#include "extraction/WorkerSequence.h"
#include "platform/ProductInfo.h"
#include "platform/SingleInstanceGuard.h"
#include "platform/WorkingFolder.h"
#include "platform/ui/PathText.h"
#include "platform/ui/QtDesktopOpener.h"
#include "platform/ui/QtMessageBoxes.h"
#include "platform/ui/Theme.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace tt::app {

namespace {

constexpr const char *kAnotherInstance = "Another instance of application is already running";
constexpr const char *kHelpMissing =
    "TolvenTools PDF Image Extractor help file not found, please re-install the software.";
// The MIME types under which a desktop may register a viewer for compiled help files.
constexpr const char *kHelpTypes[] = {"application/vnd.ms-htmlhelp", "application/x-chm"};

} // namespace

CTolvenPDFRecDlgProjApp::CTolvenPDFRecDlgProjApp(const tt::platform::SingleInstanceGuard &guard)
    : CTolvenPDFRecDlgProjApp(guard, Services{}) {}

CTolvenPDFRecDlgProjApp::CTolvenPDFRecDlgProjApp(const tt::platform::SingleInstanceGuard &guard,
                                                 Services services)
    : m_guard(guard), m_services(std::move(services)) {
    if (!m_services.messageBoxes) {
        m_ownBoxes = std::make_unique<tt::platform::QtMessageBoxes>();
        m_services.messageBoxes = m_ownBoxes.get();
    }
    if (!m_services.opener) {
        m_ownOpener = std::make_unique<tt::platform::QtDesktopOpener>();
        m_services.opener = m_ownOpener.get();
    }
    if (m_services.executableFolder.empty())
        m_services.executableFolder =
            tt::platform::pathFromText(QCoreApplication::applicationDirPath());
    if (!m_services.abandon)
        m_services.abandon = [] {
            std::fflush(nullptr);
            std::_Exit(0);
        };
    if (!m_services.quit)
        m_services.quit = [] {
            // Posted, so the handler that confirmed the close returns first. exit(), not
            // quit(): quit() first asks every window to close, and a page answers a close
            // request with the close question, so the question would come back forever.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
                Qt::QueuedConnection);
        };
}

CTolvenPDFRecDlgProjApp::~CTolvenPDFRecDlgProjApp() {
    m_startPage.reset();
}

bool CTolvenPDFRecDlgProjApp::InitInstance() {
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        tt::platform::Theme::apply(*application);
        // Pages get hidden while another is shown; only a confirmed Close ends the program.
        application->setQuitOnLastWindowClosed(false);
    }
    if (m_guard.alreadyExists()) {
        m_services.messageBoxes->information(nullptr, QString::fromUtf8(kAnotherInstance));
        return false;
    }
    m_startPage = std::make_unique<CTolvenPDFRecDlgProjDlg>(*this);
    m_startPage->create();
    m_startPage->showPage();
    return true;
}

int CTolvenPDFRecDlgProjApp::ExitInstance() {
    m_startPage.reset();
    // A run stopped just before the Close may still be finishing its page or object. It ends
    // before the libraries it uses go away, and whatever it left in the working folder goes
    // with the folder, as after any Close.
    // A run that has ended by now may still have written after the Close removed the folder:
    // after a Close, the folder goes again in any case.
    // A save run's worker is left to this wait too when its page went with the Close.
    const auto deadline = std::chrono::steady_clock::now() + m_services.workerGrace;
    const bool running =
        tt::extraction::WorkerSequence::active() > 0 || m_runState.saveWorkersAlive.load() > 0;
    bool ended = !running || tt::extraction::WorkerSequence::wait_for_all(m_services.workerGrace);
    while (ended && m_runState.saveWorkersAlive.load() > 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ended = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (running || m_closing)
        tt::platform::WorkingFolder::remove_working_folder();
    // A run that does not end although stopped is stuck where no stop reaches it (a read
    // that blocks). Returning would tear Qt and the library down under it; waiting on
    // would keep an invisible program holding the single-instance guard, so that no new
    // copy could start. The process ends here instead, with nothing torn down.
    if (!ended)
        m_services.abandon();
    return 0;
}

tt::platform::MessageBoxes &CTolvenPDFRecDlgProjApp::messageBoxes() {
    return *m_services.messageBoxes;
}

std::filesystem::path CTolvenPDFRecDlgProjApp::helpFilePath() const {
    const std::filesystem::path beside = m_services.executableFolder / tt::platform::kHelpFileName;
    const std::filesystem::path installed =
        (m_services.executableFolder / tt::platform::kInstalledHelpFolder /
         tt::platform::kHelpFileName)
            .lexically_normal();
    std::error_code error;
    if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error))
        return installed;
    return beside;
}

std::filesystem::path CTolvenPDFRecDlgProjApp::htmlHelpPath() const {
    const std::filesystem::path beside =
        m_services.executableFolder / tt::platform::kHelpFolderName / tt::platform::kHelpStartPage;
    // An installed copy keeps the pages in the html folder beside the compiled file.
    const std::filesystem::path installed =
        (m_services.executableFolder / tt::platform::kInstalledHelpFolder / "html" /
         tt::platform::kHelpStartPage)
            .lexically_normal();
    std::error_code error;
    if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error))
        return installed;
    return beside;
}

QUrl CTolvenPDFRecDlgProjApp::productUrl() const {
    if (m_services.productUrl)
        return *m_services.productUrl;
    return QUrl(QString::fromUtf8(TT_PRODUCT_URL), QUrl::StrictMode);
}

void CTolvenPDFRecDlgProjApp::show_help() {
    const std::filesystem::path chm = helpFilePath();
    const std::filesystem::path html = htmlHelpPath();
    std::error_code error;
    const bool haveChm = std::filesystem::exists(chm, error);
    const bool haveHtml = std::filesystem::exists(html, error);
    if (!haveChm && !haveHtml) {
        m_services.messageBoxes->information(nullptr, QString::fromUtf8(kHelpMissing));
        return;
    }
    // Few Linux desktops can show a compiled help file, and the opener cannot tell: it
    // succeeds as soon as it has started. Without a registered viewer the HTML pages go to
    // the browser. The viewer's outcome is not checked: a failure is the desktop's to report.
    bool chmViewer = false;
    if (haveChm && haveHtml) {
        for (const char *type : kHelpTypes)
            chmViewer =
                chmViewer || m_services.opener->hasDefaultApplication(QString::fromUtf8(type));
    }
    m_services.opener->openFile(haveChm && (chmViewer || !haveHtml) ? chm : html);
}

void CTolvenPDFRecDlgProjApp::show_about() {
    CTolvenAboutDlg about;
    about.exec();
}

bool CTolvenPDFRecDlgProjApp::open_folder(const std::filesystem::path &folder) {
    return m_services.opener->openFile(folder);
}

void CTolvenPDFRecDlgProjApp::close_application() {
    m_closing = true;
    tt::platform::WorkingFolder::remove_working_folder();
    // A browser that cannot be started does not keep the application open. A build without
    // a product page opens nothing.
    if (const QUrl url = productUrl(); !url.isEmpty())
        m_services.opener->openUrl(url);
    m_services.quit();
}

} // namespace tt::app
