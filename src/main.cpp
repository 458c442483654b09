// pdf-image-extractor: with arguments it runs headless on the command line, without any
// it opens the wizard, which lives in a module beside the executable.
#include "cli/CommandLine.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char *kWizardModule = "libpdf-image-extractor-wizard.so";

int runWizard(int argc, char **argv) {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An absolute path: the module is never looked for on the library search path.
    const auto module = (ec ? std::filesystem::path(".") : exe.parent_path()) / kWizardModule;
    void *handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "pdf-image-extractor: cannot load the wizard: %s\n", dlerror());
        return tt::cli::ExitFailed;
    }
    using Entry = int (*)(int, char **);
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, "tt_wizard_main"));
    if (!entry) {
        std::fprintf(stderr, "pdf-image-extractor: %s has no wizard entry\n", module.c_str());
        return tt::cli::ExitFailed;
    }
    // The module stays loaded until the process ends: Qt's statics are torn down at exit.
    return entry(argc, argv);
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1)
        return tt::cli::runCommandLine(argc, argv);
    return runWizard(argc, argv);
}
