#include "app/cli/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/cli/cli_interrupt.h"
#include "app/cli/terminal_text.h"
#include "core/helpers.h"

namespace qb::app {

bool writeCliOutput(const std::string& path, const std::string& bytes) {
    std::fflush(stdout);
    // A Ctrl+C now waits for the file to be whole; one that came before stops the write.
    const CliInterruptsHeld held;
    if (cliInterrupted()) endCliByInterrupt();
    WriteFailure failure = WriteFailure::none;
    std::string reason;
    if (writeFileOrStream(path, bytes, &failure, &reason)) return true;
    cliPrint(stderr, "Error: cannot write %s: %s.\n", path.c_str(), reason.c_str());
    return false;
}

std::FILE* progressStreamFor(const std::string& outPath) {
    struct stat target {};
    struct stat out {};
    const bool same = ::stat(outPath.c_str(), &target) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
                      target.st_dev == out.st_dev && target.st_ino == out.st_ino;
    return same ? stderr : stdout;
}

}  // namespace qb::app
