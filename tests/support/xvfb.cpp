/*
 * Starts a private Xvfb and learns its display number through a pipe. The constructor spawns the
 * server, then reads the pipe until a whole line has come, which is also the sign that the server
 * is up. If that fails it stops the child itself, since the destructor does not run for an object
 * whose constructor threw.
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace qbtest {

namespace {

void stopAndReap(pid_t pid) {
    ::kill(pid, SIGTERM);
    // 200 waits of 10 ms give the server about two seconds to end before SIGKILL.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

Xvfb::Xvfb() {
    // The server picks a free display itself and writes its number to fd 3.
    int ends[2];
    // Close-on-exec keeps the original pipe ends out of the server; the copy made on fd 3 stays
    // open there.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x800x24",
                                  "-dpi", "96"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (rc != 0) {
        ::close(ends[0]);
        throw std::runtime_error("cannot start Xvfb");
    }

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd poller{ends[0], POLLIN, 0};
        // Waking every 100 ms lets the loop check the deadline even when nothing is written.
        if (::poll(&poller, 1, 100) <= 0) continue;
        char buffer[32];
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        // With the parent's write end closed, 0 means the server ended or closed its end, so
        // waiting on is pointless.
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    if (number.find('\n') == std::string::npos) {
        stopAndReap(pid_);
        throw std::runtime_error("Xvfb did not start");
    }
    // "99\n" becomes ":99".
    display_ = ":" + number.substr(0, number.find('\n'));
}

Xvfb::~Xvfb() { stopAndReap(pid_); }

}  // namespace qbtest
