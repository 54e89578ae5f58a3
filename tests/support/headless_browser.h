#pragma once
#include <sys/types.h>

#include <string>

#include "support/temp_dir.h"

namespace qbtest {

// Debian's Chromium, headless, loading one page with a fresh profile and no background
// traffic of its own. Runs in a process group of its own, which is killed on destruction.
// Start it only inside a network namespace that the test made (or unshare -n).
class HeadlessChromium {
public:
    explicit HeadlessChromium(const std::string& url);
    ~HeadlessChromium();
    HeadlessChromium(const HeadlessChromium&) = delete;
    HeadlessChromium& operator=(const HeadlessChromium&) = delete;

    bool started() const { return pid_ > 0; }

    // The path of the browser, or "" when it is not installed.
    static std::string executable();

private:
    TempDir profile_;
    pid_t pid_ = -1;
};

}  // namespace qbtest
