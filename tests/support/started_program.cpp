/*
 * Starts the built program in a child process and drains its output on a second thread while the
 * test goes on. That thread appends to run_ under mutex_ and wakes the waiters through grew_.
 * Signals and the wait for the end go through a pidfd. finish reaps the child once and joins the
 * reader; the destructor calls it with no waiting time, which kills a child that still runs.
 */
#include "support/started_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/child_environment.h"
#include "support/wait_until.h"

namespace qbtest {

namespace {

// A descriptor of the process, through which it is signalled and seen to end without any
// risk of reaching another process that took its id.
int openPidFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void sendSignal(int pidFd, int number) { ::syscall(SYS_pidfd_send_signal, pidFd, number, nullptr, 0); }

// A pipe whose ends close on exec; the read end is returned and the write end put in *write.
int readablePipe(int* write) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    *write = ends[1];
    return ends[0];
}

}  // namespace

StartedProgram::StartedProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                               const std::string& cwd, Streams streams) {
    // A descriptor given by the caller is used as it is and stays the caller's to close. Just the
    // streams left at -1 get a pipe.
    int outWrite = streams.out;
    int errWrite = streams.err;
    if (streams.out < 0) outFd_ = readablePipe(&outWrite);
    if (streams.err < 0) errFd_ = readablePipe(&errWrite);
    std::vector<std::string> argvText{QB_BINARY_PATH};
    argvText.insert(argvText.end(), args.begin(), args.end());
    // Prepared before the fork, since a child forked from a threaded process should not allocate
    // memory. The pointers lead into argvText, which must not change from here on.
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    const ChildEnvironment environment(env);

    pid_ = ::fork();
    if (pid_ == 0) {
        // Moved above 3 first, so that no target overwrites a source.
        const int sources[3] = {::fcntl(outWrite, F_DUPFD, 10), ::fcntl(errWrite, F_DUPFD, 10),
                                streams.third >= 0 ? ::fcntl(streams.third, F_DUPFD, 10) : -1};
        for (int target = 1; target <= 3; ++target)
            if (sources[target - 1] >= 0) ::dup2(sources[target - 1], target);
        // Signals as a shell leaves them to a program it starts.
        for (const int number : {SIGINT, SIGTERM, SIGPIPE}) ::signal(number, SIG_DFL);
        // A blocked signal would stay blocked across exec.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) ::dup2(devNull, 0);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::execve(argv[0], argv.data(), environment.envp());
        ::_exit(127);
    }
    // While this process held a write end, the reader would not see the end of the stream.
    if (streams.out < 0) ::close(outWrite);
    if (streams.err < 0) ::close(errWrite);
    if (pid_ < 0) throw std::runtime_error("fork failed");
    pidFd_ = openPidFd(pid_);
    if (pidFd_ < 0) throw std::runtime_error("pidfd_open failed");
    // Started last: a constructor that throws runs no destructor, and destroying a joinable thread
    // would terminate the process.
    reader_ = std::thread([this] { readStreams(); });
}

StartedProgram::~StartedProgram() { finish(0); }

void StartedProgram::readStreams() {
    while (outFd_ >= 0 || errFd_ >= 0) {
        // poll skips negative descriptors, so a stream that has ended no longer counts. An
        // interrupted poll leaves revents at 0 and the round does nothing.
        pollfd polls[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        if (::poll(polls, 2, -1) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? outFd_ : errFd_;
            // A hang-up counts as readable, so that output left in the pipe is still read before
            // read returns 0.
            if (fd < 0 || !(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR)) {
                ::close(fd);
                // fd refers to the member itself, so this is what ends the outer loop once both
                // streams are done.
                fd = -1;
                continue;
            }
            // After an interrupted read n is -1, and the max turns that into an append of nothing.
            std::lock_guard<std::mutex> lock(mutex_);
            (i == 0 ? run_.out : run_.err).append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            grew_.notify_all();
        }
    }
}

void StartedProgram::signal(int number) const { sendSignal(pidFd_, number); }

bool StartedProgram::waitForText(const std::string& text, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before the first wait, so text that came earlier is found at once.
    // Searching all the output finds text split over two reads.
    return grew_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return run_.out.find(text) != std::string::npos || run_.err.find(text) != std::string::npos;
    });
}

bool StartedProgram::waitUntilAsleep(int timeoutMs) const {
    const std::string statPath = "/proc/" + std::to_string(pid_) + "/stat";
    return waitUntil(
        [&] {
            std::ifstream stat(statPath);
            std::string line;
            std::getline(stat, line);
            // The command name stands in parentheses and may hold some itself, hence the last one.
            // In "42 (a) b) S 1" the state is two characters after it.
            const std::size_t end = line.rfind(')');
            return end != std::string::npos && line.size() > end + 2 && line[end + 2] == 'S';
        },
        timeoutMs);
}

ProgramRun StartedProgram::finish(int timeoutMs) {
    // Later calls skip this block and return the stored result.
    if (!reaped_) {
        pollfd ended{pidFd_, POLLIN, 0};
        bool killed = false;
        // A pidfd becomes readable when its process ends. A timeout of 0 just checks whether it
        // already has.
        if (::poll(&ended, 1, timeoutMs) != 1) {
            sendSignal(pidFd_, SIGKILL);
            killed = true;
        }
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        ::close(pidFd_);
        // The reader stops at the end of both pipes, so after the join run_ is complete and can be
        // read without the lock.
        if (reader_.joinable()) reader_.join();
        // Tested first, or the SIGKILL sent above would be reported as 128 + 9 = 137.
        if (killed)
            run_.code = -1;
        else if (WIFEXITED(status))
            run_.code = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            run_.code = 128 + WTERMSIG(status);
    }
    return run_;
}

}  // namespace qbtest
