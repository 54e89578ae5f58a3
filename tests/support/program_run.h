#pragma once
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace qbtest {

// What one run of a program left behind.
struct ProgramRun {
    int code = -1;     // exit code; 128 + signal when killed; -1 when it could not start
    std::string out;   // standard output
    std::string err;   // standard error (empty when merged into out)
    long peakKib = -1; // its peak resident set in KiB, which counts the copy of the caller it starts as
    double cpuSeconds = -1;  // its user and system time
};

constexpr int kNoTimeLimit = std::numeric_limits<int>::max();

// Runs the program (looked up in PATH when it names no folder) with the arguments
// (argv[0] is the program), standard input from /dev/null, the environment of this
// process plus env, and the working folder cwd (unchanged when empty). Killed after
// timeoutMs. With mergeErr, standard error goes into out, interleaved as written.
// onStart, when given, receives the started process's id on this thread before its output is read.
// onOutput, when given, is called on this thread each time standard output arrived, with the
// process's id and all of its standard output so far.
using OutputWatch = std::function<void(int pid, const std::string& out)>;
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {}, const std::string& cwd = "",
                      int timeoutMs = 120000, bool mergeErr = false, const std::function<void(int)>& onStart = {},
                      const OutputWatch& onOutput = {});

// The built executable of this project.
std::string quillbeamBinary();

// Lets the pictures that this process (a benchmark, not the program) re-encodes and the pages it
// parses go to workers started from the built program, unless the environment names a program
// already.
void startWorkersFromTheBuiltProgram();

// runProgram with the built executable of this project.
ProgramRun runQuillbeam(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                        const std::string& cwd = "", int timeoutMs = 120000, const std::function<void(int)>& onStart = {},
                        const OutputWatch& onOutput = {});

// Runs args[0] with the rest as arguments, no time limit, and appends its standard output
// and error, merged, to output. Returns what ProgramRun::code holds.
int runMerged(const std::vector<std::string>& args, std::string& output);

}  // namespace qbtest
