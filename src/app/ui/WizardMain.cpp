#include "app/ui/WizardMain.h"

#include <QApplication>
#include <QMessageBox>

namespace tt::app {

int runWizard(int argc, char **argv) {
    QApplication app(argc, argv);
    QMessageBox::information(nullptr, "TolvenTools PDF Image Extractor v2.0",
                             "The wizard is not built yet.");
    return 0;
}

} // namespace tt::app
