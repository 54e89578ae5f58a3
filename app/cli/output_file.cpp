#include "app/cli/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/cli/cli_interrupt.h"
#include "app/cli/terminal_text.h"
#include "core/helpers.h"

namespace qb::app {

namespace {

void printCannotWrite(const std::string& path, const std::string& reason) {
    cliPrint(stderr, "Error: cannot write %s: %s.\n", path.c_str(), reason.c_str());
}

}  // namespace

bool writeCliOutput(const std::string& path, const std::string& bytes) {
    cliFlush(stdout);
    // A regular file is whole or not there when Ctrl+C comes: the signal waits until it is
    // in place, or stops it just before. A stream is waited for only where the signal gets in.
    const CliInterruptsHeld held;
    catchCliInterrupts();
    if (cliInterruptArrived()) endCliByInterrupt();
    StreamWaits waits;
    waits.wait = waitForCliOutput;
    waits.stopped = cliInterruptArrived;
    const StreamWrite result = writeFileOrStream(path, bytes, waits);
    if (result.failure == WriteFailure::stopped || cliInterruptArrived()) {
        const CliOutputAtStop output = result.written == 0 ? CliOutputAtStop::nothing
                                       : result.ok()       ? CliOutputAtStop::whole
                                                           : CliOutputAtStop::part;
        endCliByInterrupt(output, path);
    }
    if (result.ok()) return true;
    printCannotWrite(path, result.reason);
    return false;
}

bool refuseOutputTarget(const std::string& path) {
    const std::string reason = unwritableKind(path);
    if (reason.empty()) return false;
    printCannotWrite(path, reason);
    return true;
}

std::FILE* progressStreamFor(const std::string& outPath) {
    struct stat target {};
    struct stat out {};
    const bool same = ::stat(outPath.c_str(), &target) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
                      target.st_dev == out.st_dev && target.st_ino == out.st_ino;
    return same ? stderr : stdout;
}

}  // namespace qb::app
