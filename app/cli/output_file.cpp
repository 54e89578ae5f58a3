#include "app/cli/output_file.h"

#include "app/cli/cli_interrupt.h"
#include "app/cli/terminal_text.h"
#include "core/helpers.h"

namespace qb::app {

bool writeCliOutput(const std::string& path, const std::string& bytes) {
    // A Ctrl+C now waits for the file to be whole; one that came before stops the write.
    const CliInterruptsHeld held;
    if (cliInterrupted()) endCliByInterrupt();
    WriteFailure failure = WriteFailure::none;
    if (writeFileAtomic(path, bytes, FileMode::Default, &failure)) return true;
    if (failure == WriteFailure::notRegular)
        cliPrint(stderr, "Error: cannot write %s: it is not a regular file.\n", path.c_str());
    else
        cliPrint(stderr, "Error: cannot write %s\n", path.c_str());
    return false;
}

}  // namespace qb::app
