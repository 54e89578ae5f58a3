// The program's entry: the command line when the arguments ask for it, else the window.
#include <cstdio>

#include "app/cli/cli.h"

int main(int argc, char** argv) {
    if (qb::app::isCliInvocation(argc, argv)) {
        // On Linux standard output and error already belong to the terminal or the caller.
        return qb::app::checkedExitCode(qb::app::runCli(argc, argv));
    }
    std::fprintf(stderr, "The window is not part of this build; use one of the commands below.\n\n%s",
                 qb::app::usageText);
    return 1;
}
