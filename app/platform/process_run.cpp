/*
 * Starts programs with posix_spawnp and collects their output and exit code. ChildProcess holds
 * the read end of a pipe and the child's id; poll() reads what is there and then tries to reap,
 * while kill() waits until the child is gone. runProcess() loops over poll() and adds the time
 * limits; spawnDetached() leaves the child to a thread that only waits for it. Once ended_ is
 * true, pid_ is neither signalled nor waited for again, since the system may reuse the id.
 */
#include "app/platform/process_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "core/helpers.h"

extern char** environ;

namespace qb::app {

namespace {

// One file descriptor, closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    // A copy would close the same descriptor twice.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Gives up ownership, so the destructor leaves the descriptor open.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// The spawn settings: file actions and attributes, released when they go.
class SpawnSetup {
public:
    explicit SpawnSetup(bool ownSession) {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attr_);
        // An ignored SIGPIPE of this process must not reach the child; nor a blocked signal.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        ::posix_spawnattr_setsigdefault(&attr_, &defaults);
        sigset_t none;
        sigemptyset(&none);
        ::posix_spawnattr_setsigmask(&attr_, &none);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        // A session of its own takes the child out of this process's group and away from its
        // terminal.
        if (ownSession) flags |= POSIX_SPAWN_SETSID;
        ::posix_spawnattr_setflags(&attr_, flags);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    void nullStream(int fd) {
        ::posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    // dup2 clears close-on-exec on the new descriptor, so a target opened with O_CLOEXEC still
    // reaches the child as fd.
    void streamTo(int fd, int target) { ::posix_spawn_file_actions_adddup2(&actions_, target, fd); }

    // The child's id, or -1 when it could not be started.
    pid_t spawn(const std::vector<std::string>& argv) {
        if (argv.empty() || argv[0].empty()) return -1;
        // posix_spawnp takes pointers to writable strings; args only points into copy, which must
        // live until the call returns.
        std::vector<std::string> copy = argv;
        std::vector<char*> args;
        for (auto& a : copy) args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = -1;
        if (::posix_spawnp(&pid, args[0], &actions_, &attr_, args.data(), environ) != 0) return -1;
        return pid;
    }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

// Gives the raw status for the WIF macros. With options 0 it blocks until the child ends; a wait
// interrupted by a signal is repeated.
int waitFor(pid_t pid, int options = 0) {
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid, &status, options)) < 0 && errno == EINTR) {
    }
    if (got <= 0) return -2;  // still running (WNOHANG) or not ours
    return status;
}

// The longest single wait of ChildProcess::poll, so that an ended program is reaped even while
// a child of its own still holds the output open.
constexpr int kLongestWaitMs = 50;

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, std::size_t maxOutput) : maxOutput_(maxOutput) {
    int ends[2];
    // On failure the defaults stand: started is false and ended_ true, so poll() returns true at
    // once and kill() does nothing.
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    Fd readEnd(ends[0]);
    Fd writeEnd(ends[1]);
    {
        SpawnSetup setup(false);
        setup.nullStream(0);
        setup.streamTo(1, writeEnd.get());
        setup.nullStream(2);
        pid_ = setup.spawn(argv);
    }
    if (pid_ < 0) return;
    ::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);
    // Only the read end is kept. writeEnd closes on return; if this process held it open, the pipe
    // would never reach end of file.
    out_ = readEnd.release();
    result_.started = true;
    ended_ = false;
}

ChildProcess::~ChildProcess() {
    kill();
    if (out_ >= 0) ::close(out_);
}

void ChildProcess::readOutput() {
    char buffer[65536];
    while (out_ >= 0) {
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        // 0 means that no write end is open any more. The program may still be running, so ended_
        // is left to reap().
        if (n <= 0) {
            ::close(out_);
            out_ = -1;
            return;
        }
        result_.out.append(buffer, static_cast<std::size_t>(n));
        // Checked after the append, so the output can exceed the limit by up to one buffer, 65536
        // bytes.
        if (result_.out.size() > maxOutput_) {
            kill();
            return;
        }
    }
}

void ChildProcess::reap(int options) {
    const int status = waitFor(pid_, options);
    if (status == -2) return;
    ended_ = true;
    // A program that was killed or died of a signal keeps finished false and exitCode -1, and its
    // unread output is dropped.
    if (!killed_ && WIFEXITED(status)) {
        result_.finished = true;
        result_.exitCode = WEXITSTATUS(status);
        readOutput();  // what it wrote before it ended
    }
    if (out_ >= 0) ::close(out_);
    out_ = -1;
}

bool ChildProcess::poll(int waitMs) {
    if (ended_) return true;
    // -1 and 200 both become 50, while 20 stays 20.
    const int wait = waitMs < 0 || waitMs > kLongestWaitMs ? kLongestWaitMs : waitMs;
    if (out_ >= 0) {
        pollfd poller{out_, POLLIN, 0};
        if (::poll(&poller, 1, wait) > 0) readOutput();
    } else if (wait > 0) {
        // The output is closed but the program still runs; a nap of at most 5 ms keeps the
        // caller's loop from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(wait < 5 ? wait : 5));
    }
    // readOutput() may already have killed and reaped it for too much output.
    if (!ended_) reap(WNOHANG);
    return ended_;
}

void ChildProcess::kill() {
    if (ended_) return;
    ::kill(pid_, SIGKILL);
    // Set before reap(), which reads it.
    killed_ = true;
    reap(0);
}

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessLimits& limits) {
    ChildProcess child(argv, limits.maxOutput);
    using Clock = std::chrono::steady_clock;
    const auto deadline = limits.timeout ? Clock::now() + *limits.timeout : Clock::time_point::max();
    // The wait for the next poll(): -1 without a timeout, which poll() turns into its longest
    // wait, and 0 once the time is up.
    auto msLeft = [&]() -> int {
        if (!limits.timeout) return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return left <= 0 ? 0 : static_cast<int>(left > kLongestWaitMs ? kLongestWaitMs : left);
    };
    auto lastOutput = Clock::now();
    std::size_t seen = 0;
    while (!child.poll(msLeft())) {
        const auto now = Clock::now();
        // New output since the last pass starts the quiet period again.
        if (child.result().out.size() != seen) {
            seen = child.result().out.size();
            lastOutput = now;
        }
        // kill() also reaps, so the next poll() returns true and the loop ends.
        if (msLeft() == 0 || (limits.quietTimeout && now - lastOutput >= *limits.quietTimeout)) child.kill();
    }
    return child.result();
}

bool spawnDetached(const std::vector<std::string>& argv) {
    SpawnSetup setup(true);
    setup.nullStream(0);
    setup.nullStream(1);
    setup.nullStream(2);
    const pid_t pid = setup.spawn(argv);
    if (pid < 0) return false;
    // Without this wait the ended child would stay behind as a zombie.
    std::thread([pid] { waitFor(pid); }).detach();
    return true;
}

bool onPath(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return false;
    const char* path = std::getenv("PATH");
    if (!path) return false;
    for (const std::string& dir : splitAt(path, ':')) {
        // An empty entry in PATH stands for the current folder.
        const std::string candidate = joinPath(dir.empty() ? "." : dir, name);
        struct stat info;
        // Folders can pass the X_OK test too, hence the check for a regular file.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

}  // namespace qb::app
