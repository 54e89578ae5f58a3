#pragma once
#include <string>
#include <vector>

namespace qbtest {

// Runs a program (no shell, looked up in PATH) and collects its standard output and error;
// returns its exit code, -1 when it did not run or did not exit normally.
int runProgram(const std::vector<std::string>& args, std::string& output);

}  // namespace qbtest
