#pragma once
// Small programs of the desktop (dialogs, clipboard, file manager) run as child processes:
// always an argument vector, never a shell.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qb::app {

// What one run of a program gave back.
struct ProcessResult {
    bool started = false;   // the program was found and started
    bool finished = false;  // it ended by itself (not killed for time or output size)
    int exitCode = -1;      // its exit code when it finished normally; -1 otherwise
    std::string out;        // its standard output
};

struct ProcessLimits {
    // Killed once this has passed; no limit when empty.
    std::optional<std::chrono::milliseconds> timeout;
    // Killed once its output grows past this many bytes.
    std::size_t maxOutput = std::size_t{64} << 20;
};

// Runs argv[0] (looked up on PATH) with standard input and error on /dev/null and waits for
// it within the limits, reading its standard output. Never throws for a failed start.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessLimits& limits = {});

// Starts argv[0] (looked up on PATH) in a session of its own with all standard streams on
// /dev/null and returns at once; a background thread reaps it when it ends. False when it
// could not be started.
bool spawnDetached(const std::vector<std::string>& argv);

// True when PATH holds an executable file of that name.
bool onPath(const std::string& name);

}  // namespace qb::app
