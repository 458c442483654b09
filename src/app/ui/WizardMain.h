#pragma once

namespace tt::app {

// Runs the wizard until the user closes it; returns the process exit code.
int runWizard(int argc, char **argv);

} // namespace tt::app
