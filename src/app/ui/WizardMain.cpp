#include "app/ui/WizardMain.h"

#include "app/ui/CTolvenPDFRecDlgProjApp.h"
#include "app/ui/CTolvenPDFRecDlgProjDlg.h"
#include "extraction/ui/ThumbnailList.h"
#include "platform/DiagnosticOutput.h"
#include "platform/ProductInfo.h"
#include "platform/SingleInstanceGuard.h"
#include "platform/ui/Resources.h"

#include <QApplication>

namespace tt::app {

int runWizard(int argc, char **argv) {
    // The guard comes first, so that a second copy is refused before it builds anything.
    const tt::platform::SingleInstanceGuard guard;
    QApplication application(argc, argv);
    // From here on the library's warnings and trace lines stay out of the terminal the wizard
    // may have been started from (a missing display was reported above, while it still could).
    tt::platform::DiagnosticOutput::redirect(
        qgetenv(tt::platform::DiagnosticOutput::kLogVariable).constData());
    QApplication::setApplicationName(QString::fromUtf8(tt::platform::kApplicationTitle));
    QApplication::setWindowIcon(tt::platform::Resources::applicationIcon());
    tt::extraction::ThumbnailList::allowLargePictures();

    CTolvenPDFRecDlgProjApp app(guard);
    if (app.InitInstance()) {
        // Whatever Qt left of the arguments are the files the desktop asked to open.
        app.startPage()->presetFiles(QCoreApplication::arguments().mid(1));
        application.exec();
    }
    return app.ExitInstance();
}

} // namespace tt::app
