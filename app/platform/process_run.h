#pragma once
// Small programs of the desktop (dialogs, clipboard, file manager) run as child processes:
// always an argument vector, never a shell.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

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
    // Killed once it has written nothing for this long (from its start, then from its last
    // output); no limit when empty.
    std::optional<std::chrono::milliseconds> quietTimeout;
    // Killed once its output grows past this many bytes.
    std::size_t maxOutput = std::size_t{64} << 20;
};

// One run of argv[0] (looked up on PATH) with standard input and error on /dev/null, its
// standard output read by this object. It is looked at with poll(), which waits no longer than
// asked, so the frame loop can keep it beside itself; a program still running when the object
// goes is killed and reaped.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv, std::size_t maxOutput = ProcessLimits{}.maxOutput);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads the output that is there and reaps the program once it has ended, waiting at most
    // waitMs for either (0: not at all). True once it has ended or was killed.
    bool poll(int waitMs = 0);
    // Kills the program (nothing once it has ended) and reaps it.
    void kill();
    // What the run gave so far; complete once poll() returned true.
    const ProcessResult& result() const { return result_; }
    bool ended() const { return ended_; }

private:
    void readOutput();
    void reap(int options);

    pid_t pid_ = -1;
    int out_ = -1;
    std::size_t maxOutput_;
    bool killed_ = false;
    bool ended_ = true;
    ProcessResult result_;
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
