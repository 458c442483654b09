// pdf-image-extractor: with arguments it runs headless on the command line; without any, or
// with --wizard and the PDF files to open, it opens the wizard, which lives in a module that
// a build tree keeps beside the executable and an installed copy under lib/.
#include "cli/CommandLine.h"
#include "platform/ProductInfo.h"

#include <csignal>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

constexpr const char *kWizardModule = "libpdf-image-extractor-wizard.so";

// An absolute path: the module is never looked for on the library search path.
std::filesystem::path wizardModulePath() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto folder = ec ? std::filesystem::current_path(ec) : exe.parent_path();
    const auto beside = folder / kWizardModule;
    if (std::filesystem::exists(beside, ec))
        return beside;
    return (folder / tt::platform::kInstalledModuleFolder / kWizardModule).lexically_normal();
}

int runWizard(int argc, char **argv) {
    const auto module = wizardModulePath();
    // The wizard has a package of its own, so a missing module is an installation choice,
    // said as what to install; a module that is there but does not load keeps the loader's
    // reason.
    std::error_code ec;
    if (!std::filesystem::exists(module, ec)) {
        std::fprintf(stderr, "pdf-image-extractor: the wizard is not installed: install the "
                             "pdf-image-extractor-wizard package\n");
        return tt::cli::ExitFailed;
    }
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
    // A file that grows past the file size limit (ulimit -f) is a write error (EFBIG) that
    // each writer reports, as it does a full disk, not the end of the process.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc > 1 && std::strcmp(argv[1], "--wizard") == 0) {
        // The wizard sees the program's name and the files, as if started with them alone.
        std::vector<char *> wizardArgv{argv[0]};
        wizardArgv.insert(wizardArgv.end(), argv + 2, argv + argc);
        wizardArgv.push_back(nullptr);
        return runWizard(argc - 1, wizardArgv.data());
    }
    if (argc > 1)
        return tt::cli::runCommandLine(argc, argv);
    return runWizard(argc, argv);
}
