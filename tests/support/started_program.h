#pragma once
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"

namespace qbtest {

// The project's program running beside the test, which reads its standard output and error
// as they come: the test can wait for a line, see it asleep, signal it and see how it ends.
// A stream given as a descriptor goes there instead and is not read by the test. Killed and
// reaped when it still runs at the end.
class StartedProgram {
public:
    struct Streams {
        int out = -1;    // standard output, when not read by the test
        int err = -1;    // standard error, when not read by the test
        int third = -1;  // becomes the program's descriptor 3
    };

    StartedProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                   const std::string& cwd, Streams streams);
    StartedProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                   const std::string& cwd)
        : StartedProgram(args, env, cwd, Streams{}) {}
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    int pid() const { return pid_; }
    void signal(int number) const;
    // Waits until the standard output or error it read holds the text; false after timeoutMs.
    bool waitForText(const std::string& text, int timeoutMs);
    // Waits until the program sleeps (state S: in a wait of the system); false after timeoutMs.
    bool waitUntilAsleep(int timeoutMs) const;
    // Waits at most timeoutMs for its end, then kills it: its exit code (128 + the signal when
    // a signal ended it; -1 when it was killed here) and what the test read.
    ProgramRun finish(int timeoutMs);

private:
    void readStreams();

    int pid_ = -1;
    int pidFd_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    bool reaped_ = false;
    ProgramRun run_;
    std::mutex mutex_;
    std::condition_variable grew_;
    std::thread reader_;
};

}  // namespace qbtest
