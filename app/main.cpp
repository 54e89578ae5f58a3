// The program's entry: the command line when the arguments ask for it, else the window.
#include <cstdio>
#include <exception>

#include "app/cli/cli.h"
#include "app/frame/gui_main.h"

int main(int argc, char** argv) {
    if (qb::app::isCliInvocation(argc, argv)) {
        // On Linux standard output and error already belong to the terminal or the caller.
        return qb::app::checkedExitCode(qb::app::runCli(argc, argv));
    }
    try {
        return qb::app::runGui();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Fatal: %s\n", e.what());
        return 1;
    }
}
