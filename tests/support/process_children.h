#pragma once
// The processes a process started, read from /proc.
#include <string>
#include <vector>

namespace qbtest {

// The living (not yet ended) children of the process parent whose command line holds argument.
std::vector<int> childrenWith(int parent, const std::string& argument);

// True once the process has ended (gone, or a zombie that its parent has not reaped yet).
bool processEnded(int pid);

// The processor time (user and system) the process has used, in seconds; -1 once it is gone.
double processorSeconds(int pid);

}  // namespace qbtest
