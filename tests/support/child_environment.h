#pragma once

#include <map>
#include <string>
#include <vector>

namespace qbtest {

// The environment of a program a forked child starts: this process's own with some names set
// over it, made before the fork. The child of a process with threads must not allocate before
// exec: another thread may have held the allocator's lock when it forked.
class ChildEnvironment {
public:
    explicit ChildEnvironment(const std::map<std::string, std::string>& over);
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;

    // For execve and execvpe; valid while this lives.
    char* const* envp() const { return pointers_.data(); }

private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

}  // namespace qbtest
