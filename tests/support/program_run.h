#pragma once
#include <map>
#include <string>
#include <vector>

namespace qbtest {

// What one run of a program left behind.
struct ProgramRun {
    int code = -1;     // exit code; 128 + signal when killed; -1 when it could not start
    std::string out;   // standard output
    std::string err;   // standard error
};

// Runs the program with the arguments (argv[0] is the program's path), standard input
// from /dev/null, the environment of this process plus env, and the working folder cwd
// (unchanged when empty). Killed after timeoutMs.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {}, const std::string& cwd = "",
                      int timeoutMs = 120000);

// runProgram with the built executable of this project.
ProgramRun runQuillbeam(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                        const std::string& cwd = "", int timeoutMs = 120000);

}  // namespace qbtest
