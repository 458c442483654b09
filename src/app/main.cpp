// pdf-image-extractor: with arguments it runs headless on the command line, without any
// it opens the wizard.
#include "app/ui/WizardMain.h"
#include "cli/CommandLine.h"

int main(int argc, char **argv) {
    if (argc > 1)
        return tt::cli::runCommandLine(argc, argv);
    return tt::app::runWizard(argc, argv);
}
