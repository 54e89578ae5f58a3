/*
 * Starts an installed Chromium as a child process on one page and kills it with its helpers when
 * the object goes. The constructor forks and returns without waiting for the page; the destructor
 * signals the whole process group and then reaps the child.
 */
#include "support/headless_browser.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace qbtest {

std::string HeadlessChromium::executable() {
    for (const char* path : {"/usr/bin/chromium", "/usr/lib/chromium/chromium"})
        if (::access(path, X_OK) == 0) return path;
    return {};
}

HeadlessChromium::HeadlessChromium(const std::string& url) {
    const std::string program = executable();
    // Without a browser pid_ stays -1, so started() is false and the destructor does nothing.
    if (program.empty()) return;
    std::vector<std::string> args = {program,
                                     "--headless",
                                     "--no-sandbox",  // tests run as root
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-default-apps",
                                     "--disable-sync",
                                     "--disable-extensions",
                                     "--disable-domain-reliability",
                                     "--metrics-recording-only",
                                     "--user-data-dir=" + profile_.str(),
                                     url};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not change before execv.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Parent and child both set the group, so it exists whichever of them runs first.
    if (pid_ > 0) ::setpgid(pid_, pid_);
}

HeadlessChromium::~HeadlessChromium() {
    // Needed before the negated kill: a pid_ of -1 would signal process 1, and 0 the test's own
    // group.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    // Starts the wait again when a signal cuts it short; profile_ is destroyed only after this.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace qbtest
