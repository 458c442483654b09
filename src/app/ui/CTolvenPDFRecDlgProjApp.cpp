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
#include <system_error>

namespace tt::app {

namespace {

constexpr const char *kAnotherInstance = "Another instance of application is already running";
constexpr const char *kHelpMissing =
    "TolvenTools PDF Image Extractor help file not found, please re-install the software.";
// How long the end of the application waits for a stopped extraction run to finish.
constexpr std::chrono::seconds kWorkerGrace{10};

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
    if (!m_services.quit)
        m_services.quit = [] {
            // Posted, so the handler that confirmed the close returns first.
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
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
    if (tt::extraction::WorkerSequence::active() > 0) {
        tt::extraction::WorkerSequence::wait_for_all(kWorkerGrace);
        tt::platform::WorkingFolder::remove_working_folder();
    }
    return 0;
}

tt::platform::MessageBoxes &CTolvenPDFRecDlgProjApp::messageBoxes() {
    return *m_services.messageBoxes;
}

std::filesystem::path CTolvenPDFRecDlgProjApp::helpFilePath() const {
    return m_services.executableFolder / tt::platform::kHelpFileName;
}

QUrl CTolvenPDFRecDlgProjApp::productUrl() {
    return QUrl(QString::fromUtf8(TT_PRODUCT_URL), QUrl::StrictMode);
}

void CTolvenPDFRecDlgProjApp::show_help() {
    const std::filesystem::path help = helpFilePath();
    std::error_code error;
    if (!std::filesystem::exists(help, error)) {
        m_services.messageBoxes->information(nullptr, QString::fromUtf8(kHelpMissing));
        return;
    }
    // The viewer's outcome is not checked: a missing viewer is the desktop's to report.
    m_services.opener->openFile(help);
}

void CTolvenPDFRecDlgProjApp::show_about() {
    CTolvenAboutDlg about;
    about.exec();
}

void CTolvenPDFRecDlgProjApp::close_application() {
    tt::platform::WorkingFolder::remove_working_folder();
    // A browser that cannot be started does not keep the application open.
    m_services.opener->openUrl(productUrl());
    m_services.quit();
}

} // namespace tt::app
