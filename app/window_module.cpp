// The window module's one exported function.
#include "app/window_module.h"

#include <cstdio>
#include <exception>

#include "app/frame/gui_main.h"

// Unmangled, so the symbol matches kWindowMainSymbol; standard exceptions end here instead of
// crossing into the caller.
extern "C" int qb_window_main() {
    try {
        return qb::app::runGui();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Fatal: %s\n", e.what());
        return 1;
    }
}
