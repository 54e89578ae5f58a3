/*
 * Runs a program with fork and exec, collects what it writes through pipes, and returns its
 * output, exit code, processor time and peak memory. The parent polls the read ends until they are
 * closed or the time is up, and only then reaps the child. The smaller functions choose the
 * program and whether its errors share the output pipe.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "support/child_environment.h"

namespace qbtest {

namespace {

// The -1 left behind is what poll ignores and what the loop in runProgram takes as finished.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Reads what is there on one pipe; false at its end.
bool drain(int fd, std::string& into) {
    // One read a call, so the caller gets back to its deadline between reads.
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    // An interrupted or momentarily empty read is not the end; a result of 0 or another error is.
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& cwd, int timeoutMs,
                      bool mergeErr, const std::function<void(int)>& onStart, const OutputWatch& onOutput) {
    ProgramRun run;
    int outPipe[2];
    int errPipe[2] = {-1, -1};
    // O_CLOEXEC closes these ends when a program starts. The copies that dup2 puts on 1 and 2 do
    // not carry the flag and stay open.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return run;
    if (!mergeErr && ::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return run;
    }
    // Arguments and environment are built before the fork, since a child forked from a threaded
    // process cannot count on the heap's locks. argv points into argvText, which must not change
    // after this.
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    const ChildEnvironment environment(env);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) ::dup2(devNull, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(mergeErr ? outPipe[1] : errPipe[1], 2);
        // 127 is the shell's code for a command that cannot be run. _exit leaves out the exit
        // handlers and buffers inherited from the parent.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::execvpe(program.c_str(), argv.data(), environment.envp());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    // As long as the parent held a write end, the read end would never report its end.
    if (!mergeErr) ::close(errPipe[1]);
    int fds[2] = {outPipe[0], errPipe[0]};
    if (pid < 0) {
        closeFd(fds[0]);
        closeFd(fds[1]);
        return run;
    }

    if (onStart) onStart(pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool killed = false;
    while (fds[0] >= 0 || fds[1] >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        // With mergeErr the second descriptor is -1 from the start.
        pollfd polls[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (::poll(polls, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        const std::size_t outBefore = run.out.size();
        for (int i = 0; i < 2; ++i)
            if (fds[i] >= 0 && (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) &&
                !drain(fds[i], i == 0 ? run.out : run.err))
                closeFd(fds[i]);
        // The watcher gets the whole output so far, not just the new part, and is not called for
        // errors on their own pipe.
        if (onOutput && run.out.size() > outBefore) onOutput(pid, run.out);
    }
    closeFd(fds[0]);
    closeFd(fds[1]);
    int status = 0;
    rusage usage{};
    // Reaps the child after a kill too, so no zombie stays behind, and a signal does not cut the
    // wait short.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.peakKib = usage.ru_maxrss;
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // A death by signal gives 128 plus its number, 137 for SIGKILL. The -1 is for a child that had
    // exited by itself before the kill reached it.
    if (WIFEXITED(status)) run.code = killed ? -1 : WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) run.code = 128 + WTERMSIG(status);
    return run;
}

std::string quillbeamBinary() { return QB_BINARY_PATH; }

// The final 0 keeps a value that is already set.
void startWorkersFromTheBuiltProgram() { ::setenv("QB_BINARY_PATH", QB_BINARY_PATH, 0); }

ProgramRun runQuillbeam(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                        const std::string& cwd, int timeoutMs, const std::function<void(int)>& onStart,
                        const OutputWatch& onOutput) {
    return runProgram(quillbeamBinary(), args, env, cwd, timeoutMs, false, onStart, onOutput);
}

int runMerged(const std::vector<std::string>& args, std::string& output) {
    if (args.empty()) return -1;
    // The first argument is the program, and its output is added to what the caller's string
    // already holds.
    const ProgramRun run = runProgram(args[0], {args.begin() + 1, args.end()}, {}, "", kNoTimeLimit, true);
    output += run.out;
    return run.code;
}

}  // namespace qbtest
