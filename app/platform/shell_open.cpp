#include "app/platform/shell_open.h"

#include "app/platform/process_run.h"

namespace qb::app {

void shellOpen(const std::string& path) {
    if (path.empty()) return;
    // xdg-open reads a leading "-" as an option.
    spawnDetached({"xdg-open", path.front() == '-' ? "./" + path : path});
}

}  // namespace qb::app
