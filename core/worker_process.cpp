/*
 * Starts worker processes, exchanges bytes with them over a socket pair, and kills and reaps them;
 * the functions at the end run inside the worker or measure the calling process. The program's
 * side goes from spawn through greeted to send and receive, which share one polling loop. Every
 * way a worker ends passes through reap, which clears the process id and the healthy flag that the
 * other methods test. In the worker, descriptors 0 and 1 are both the socket, and a hang-up on 0
 * means that the program has gone.
 */
#include "core/worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/fd_io.h"
#include "core/work_cancel.h"

extern char** environ;

namespace qb {

namespace {

// The worker's environment: this one, so that it loads what the program loaded (LD_LIBRARY_PATH
// and the like), marked as a worker's.
std::vector<std::string> workerEnvironment() {
    // The "=" belongs to the prefix, so a variable such as QB_WORKER_X is kept while an inherited
    // QB_WORKER entry is replaced, not doubled.
    const std::string mark = std::string(kInsideWorkerEnv) + "=";
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::string_view(*entry).substr(0, mark.size()) != mark) env.emplace_back(*entry);
    env.push_back(mark + "1");
    return env;
}

// Holds the file actions and attributes of one posix_spawn call and frees them on every return
// path. Ignored signals and the signal mask would otherwise pass through exec into the worker, so
// both are reset.
class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attr);
        sigset_t all;
        sigfillset(&all);
        ::posix_spawnattr_setsigdefault(&attr, &all);
        sigset_t none;
        sigemptyset(&none);
        ::posix_spawnattr_setsigmask(&attr, &none);
        // A process group of its own (0: its own id).
        ::posix_spawnattr_setpgroup(&attr, 0);
        ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

// Ends the worker once the program closes its side of the socket, or dies: also while the main
// thread is deep in a library.
void endWhenTheProgramGoes() {
    std::thread([] {
        // No events are requested: poll reports hang-up, error and an invalid descriptor
        // regardless, so incoming data never wakes this thread and stays for the reader.
        pollfd request{0, 0, 0};
        for (;;) {
            if (::poll(&request, 1, -1) > 0 && (request.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) ::_exit(0);
        }
    }).detach();
}

}  // namespace

// Takes over both the child's process id and the program's end of the socket; the destructor reaps
// the one and closes the other.
WorkerProcess::WorkerProcess(pid_t pid, int socket) : pid_(pid), socket_(socket) {
    hasClock_ = ::clock_getcpuclockid(pid_, &clock_) == 0;
}

WorkerProcess::~WorkerProcess() {
    kill();
    ::close(socket_);
}

// With WNOHANG it returns at once if the worker still runs; with 0 it waits for the end. Past the
// early return the object always counts as ended.
void WorkerProcess::reap(int options) {
    // Looked at first and reaped after its group is killed: until then its id cannot be taken
    // by another process, nor its group's.
    siginfo_t info{};
    int looked = 0;
    while ((looked = ::waitid(P_PID, static_cast<id_t>(pid_), &info, options | WEXITED | WNOWAIT)) < 0 &&
           errno == EINTR) {
    }
    // With WNOHANG, waitid also succeeds when nothing has ended and leaves si_pid at 0, which is
    // why info starts zeroed.
    if (looked == 0 && info.si_pid == 0) return;  // still running
    if (looked == 0) ::kill(-pid_, SIGKILL);
    int status = 0;
    pid_t got = 0;
    while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    // SIGXCPU is what the kernel sends when the soft processor limit is reached; status is read
    // only if waitpid really filled it in.
    if (got == pid_ && WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) outOfTime_ = true;
    pid_ = -1;
    healthy_ = false;
}

void WorkerProcess::kill() {
    // Needed after a reap, when pid_ is -1: passed to the system's kill, -1 would address every
    // process this one may signal.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    reap(0);
}

bool WorkerProcess::alive() {
    if (pid_ <= 0) return false;
    reap(WNOHANG);
    return pid_ > 0;
}

std::string workerProgram() {
    const char* named = std::getenv(kWorkerProgramEnv);
    return named != nullptr && named[0] == '/' ? named : "/proc/self/exe";
}

void forgetWorkerHooks() {
    ::unsetenv(kWorkerProgramEnv);
    ::unsetenv(kInsideWorkerEnv);
}

std::string workerHelper(const char* name) {
    std::error_code ec;
    std::filesystem::path program = workerProgram();
    // The link must be resolved first, since its own parent folder is /proc/self. A program at
    // /opt/qb/app then gives /opt/qb/name.
    if (program == "/proc/self/exe") program = std::filesystem::read_symlink(program, ec);
    if (ec || program.empty()) return {};
    const std::filesystem::path helper = program.parent_path() / name;
    return ::access(helper.c_str(), X_OK) == 0 ? helper.string() : std::string();
}

std::unique_ptr<WorkerProcess> WorkerProcess::start(const char* argument, std::string_view hello,
                                                    std::chrono::milliseconds helloTime) {
    std::unique_ptr<WorkerProcess> worker = spawn(workerProgram(), argument);
    // Dropping the pointer destroys the worker, which also kills and reaps it if greeted throws
    // because of a cancel.
    if (!worker || !worker->greeted(hello, helloTime)) return nullptr;
    return worker;
}

std::unique_ptr<WorkerProcess> WorkerProcess::spawn(const std::string& programPath, const char* argument) {
    if (const char* inside = std::getenv(kInsideWorkerEnv); inside != nullptr && *inside != '\0') return nullptr;
    std::string program = programPath;

    std::vector<std::string> env = workerEnvironment();
    std::vector<char*> envp;
    // These pointers lead into the strings of env, which must stay unchanged until posix_spawn has
    // returned.
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string argumentText = argument;
    char* argv[] = {program.data(), argumentText.data(), nullptr};

    int ends[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile; the dup2 copies on 0
    // and 1 do not carry the flag.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
    // The actions run in the order added: the socket must be on 0 and 1 before everything from 3
    // up is closed.
    SpawnSetup setup;
    ::posix_spawn_file_actions_adddup2(&setup.actions, ends[1], 0);
    ::posix_spawn_file_actions_adddup2(&setup.actions, ends[1], 1);
    ::posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    pid_t pid = -1;
    // The result is an error number, not -1 with errno. The program's copy of the worker's end is
    // closed either way, since holding it would hide the worker's hang-up.
    const int failed = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv, envp.data());
    ::close(ends[1]);
    if (failed != 0) {
        ::close(ends[0]);
        return nullptr;
    }
    return std::unique_ptr<WorkerProcess>(new WorkerProcess(pid, ends[0]));
}

bool WorkerProcess::greeted(std::string_view hello, std::chrono::milliseconds helloTime) {
    const auto end = std::chrono::steady_clock::now() + helloTime;
    const auto inTime = [&end] {
        checkWorkCancel();
        return std::chrono::steady_clock::now() < end;
    };
    // Reads exactly as many bytes as hello has, so whatever the worker sends after it waits in the
    // socket for the next receive.
    std::string answer(hello.size(), '\0');
    if (receive(answer.data(), answer.size(), inTime) == Moved::all && answer == hello) return true;
    kill();
    return false;
}

// Both directions share this loop: wait up to kStopPoll for the socket, move what fits, then ask
// keepGoing. A partial move advances at and shrinks size: 10 bytes with 4 moved leaves 6.
WorkerProcess::Moved WorkerProcess::transfer(bool sending, char* at, std::size_t size,
                                             const std::function<bool()>& keepGoing) {
    while (size > 0) {
        if (!healthy_) return Moved::hungUp;
        pollfd p{socket_, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
        if (::poll(&p, 1, static_cast<int>(kStopPoll.count())) > 0) {
            // MSG_DONTWAIT keeps a large send from blocking past the poll interval, and
            // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE in the program.
            const ssize_t moved = sending ? ::send(socket_, at, size, MSG_NOSIGNAL | MSG_DONTWAIT)
                                          : ::recv(socket_, at, size, MSG_DONTWAIT);
            if (moved > 0) {
                bytesMoved_ += static_cast<std::uint64_t>(moved);
                at += moved;
                size -= static_cast<std::size_t>(moved);
            } else if (moved == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                return Moved::hungUp;
            }
        }
        if (!keepGoing()) return Moved::stopped;
    }
    return Moved::all;
}

WorkerProcess::Moved WorkerProcess::send(const void* from, std::size_t size, const std::function<bool()>& keepGoing) {
    // The cast only fits the shared signature; when sending, transfer reads from the buffer and
    // never writes to it.
    return transfer(true, const_cast<char*>(static_cast<const char*>(from)), size, keepGoing);
}

WorkerProcess::Moved WorkerProcess::receive(void* into, std::size_t size, const std::function<bool()>& keepGoing) {
    return transfer(false, static_cast<char*>(into), size, keepGoing);
}

std::chrono::nanoseconds WorkerProcess::cpuTime() {
    timespec now{};
    // Once the worker is reaped or the clock cannot be read, the last reading stands, so the value
    // does not fall back to zero.
    if (hasClock_ && pid_ > 0 && ::clock_gettime(clock_, &now) == 0)
        lastCpu_ = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    return lastCpu_;
}

std::uint64_t WorkerProcess::residentBytes() const {
    if (pid_ <= 0) return 0;
    const std::string path = "/proc/" + std::to_string(pid_) + "/statm";
    std::FILE* statm = std::fopen(path.c_str(), "r");
    if (statm == nullptr) return 0;
    unsigned long long size = 0, resident = 0;
    // The second field counts resident pages: 2560 pages of 4096 bytes give 10485760 bytes.
    const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
    std::fclose(statm);
    return read == 2 ? resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

void endWithTheStartingThread() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Asked too late, once the program ended: its side of the socket has closed by then.
    pollfd request{0, 0, 0};
    // A timeout of 0 makes this a single look, so a worker whose program is still there goes
    // straight on.
    if (::poll(&request, 1, 0) > 0 && (request.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) ::_exit(0);
}

// The greeting comes last, so a program that has read it knows the limits and the watching thread
// are in place.
void beginWorkerLife(std::string_view hello) {
    ::close_range(3, ~0u, 0);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // With the signal ignored, writing to a closed socket fails with an error, and the exit below
    // is reached.
    std::signal(SIGPIPE, SIG_IGN);
    endWhenTheProgramGoes();
    if (!writeExactly(1, hello.data(), hello.size())) ::_exit(1);
}

void setSoftLimit(int resource, rlim_t soft) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0) return;
    // The hard limit is written back as read. A soft value of 200 under a hard limit of 100
    // becomes 100.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? soft : std::min(soft, limit.rlim_max);
    ::setrlimit(resource, &limit);
}

std::uint64_t addressSpaceBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long long pages = 0;
    const int read = std::fscanf(statm, "%llu", &pages);
    std::fclose(statm);
    return read == 1 ? pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

rlim_t usedProcessorSeconds() {
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    // Fractions are dropped from each part separately: 1.9 s of user and 1.9 s of system time give
    // 2, not 3.
    return static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec);
}

}  // namespace qb
