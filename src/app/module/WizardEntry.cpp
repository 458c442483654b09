// The wizard's entry point in its loadable module. The executable loads the module only when
// it starts without arguments, so a command-line run never pays for loading the widget
// libraries.
#include "app/ui/WizardMain.h"

extern "C" __attribute__((visibility("default"))) int tt_wizard_main(int argc, char **argv) {
    return tt::app::runWizard(argc, argv);
}
