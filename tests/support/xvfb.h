#pragma once
#include <sys/types.h>

#include <string>

namespace qbtest {

// A private X server (Xvfb, no TCP, no reset when its last client leaves) on the first free
// display, stopped when the object goes.
// Run tests that use it inside a network namespace of their own.
class Xvfb {
public:
    Xvfb();  // throws std::runtime_error when the server does not come up
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N", for DISPLAY.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace qbtest
