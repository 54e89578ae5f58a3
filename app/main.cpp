// The program's entry: a picture or parse worker when started as one, the command line when the
// arguments ask for it, else the window. The window's code and libraries are a module beside
// the executable, loaded only then.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/cli/cli.h"
#include "app/window_module.h"
#include "core/worker_process.h"
#include "extract/document/parse_worker.h"
#include "output/picture_worker.h"

namespace {

struct ModuleCloser {
    void operator()(void* module) const { dlclose(module); }
};

// The window module's path: beside the executable, wherever that was started from. When the
// system cannot tell that folder, the bare name (the dynamic loader's search path).
std::filesystem::path windowModulePath() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return QB_WINDOW_MODULE;
    return self.parent_path() / QB_WINDOW_MODULE;
}

int runWindow() {
    // Kept mapped until the process ends (its statics and the libraries it uses included), so
    // that no job thread or exit handler meets unmapped code. Global, so that a preloaded
    // library wrapping SDL calls finds the real ones with RTLD_NEXT; the module itself shows
    // nothing but its entry.
    std::unique_ptr<void, ModuleCloser> module(
        dlopen(windowModulePath().c_str(), RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE));
    if (!module) {
        std::fprintf(stderr, "Error: cannot load the window (%s).\n", dlerror());
        return 1;
    }
    const auto entry = reinterpret_cast<qb::app::WindowMain>(dlsym(module.get(), qb::app::kWindowMainSymbol));
    if (!entry) {
        std::fprintf(stderr, "Error: cannot load the window (%s).\n", dlerror());
        return 1;
    }
    return entry();
}

}  // namespace

int main(int argc, char** argv) {
    // The variables by which test programs choose their workers are not the program's to read.
    qb::forgetWorkerHooks();
    // A worker this program started for itself: nothing else of the program runs.
    if (argc == 2 && std::strcmp(argv[1], qb::output::kPictureWorkerArgument) == 0) qb::output::runPictureWorker();
    if (argc == 2 && std::strcmp(argv[1], qb::extract::kParseWorkerArgument) == 0) qb::extract::runParseWorker();
    if (qb::app::isCliInvocation(argc, argv)) {
        // On Linux standard output and error already belong to the terminal or the caller.
        return qb::app::checkedExitCode(qb::app::runCli(argc, argv));
    }
    return runWindow();
}
