#include "output/picture_workers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fd_io.h"
#include "core/work_cancel.h"

extern char** environ;

namespace qb::output::detail {

namespace {

// Set in a worker's environment: a worker never starts workers of its own (a test program
// started as one by mistake runs its tests instead of answering).
constexpr const char* kInsideWorkerEnv = "QB_PICTURE_WORKER";
// How long a fresh worker may take to answer.
constexpr std::chrono::seconds kHelloTime{10};
// The largest JPEG a worker may send back.
constexpr std::uint64_t kMostReply = 256ull << 20;

// What the worker's environment keeps of this one: what the sanitizers and the C library read.
bool keptInWorker(std::string_view entry) {
    for (std::string_view name : {"ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS=", "LANG=", "LC_ALL=", "TMPDIR="})
        if (entry.substr(0, name.size()) == name) return true;
    return false;
}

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
        ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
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

// Waits until fd can be read (or has hung up), asking the cancel test; false after timeout.
bool readable(int fd, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(kStopPoll.count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        checkWorkCancel();
    }
}

}  // namespace

PictureWorker::PictureWorker(pid_t pid, int socket) : pid_(pid), socket_(socket) {
    hasClock_ = ::clock_getcpuclockid(pid_, &clock_) == 0;
}

PictureWorker::~PictureWorker() {
    kill();
    ::close(socket_);
}

void PictureWorker::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    if (pid_ > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) outOfTime_ = true;
    pid_ = -1;
    healthy_ = false;
}

bool PictureWorker::alive() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    healthy_ = false;
    return false;
}

std::unique_ptr<PictureWorker> PictureWorker::start() {
    if (const char* inside = std::getenv(kInsideWorkerEnv); inside != nullptr && *inside != '\0') return nullptr;
    const char* named = std::getenv(kWorkerProgramEnv);
    std::string program = named != nullptr && *named != '\0' ? named : "/proc/self/exe";

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
    SpawnSetup setup;
    ::posix_spawn_file_actions_adddup2(&setup.actions, ends[1], 0);
    ::posix_spawn_file_actions_adddup2(&setup.actions, ends[1], 1);
    ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (keptInWorker(*entry)) env.emplace_back(*entry);
    env.push_back(std::string(kInsideWorkerEnv) + "=1");
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string argument = kPictureWorkerArgument;
    char* argv[] = {program.data(), argument.data(), nullptr};

    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv, envp.data());
    ::close(ends[1]);
    if (failed != 0) {
        ::close(ends[0]);
        return nullptr;
    }
    std::unique_ptr<PictureWorker> worker(new PictureWorker(pid, ends[0]));
    char hello[sizeof kPictureWorkerHello];
    if (!readable(worker->socket_, kHelloTime) || !readExactly(worker->socket_, hello, sizeof hello) ||
        std::memcmp(hello, kPictureWorkerHello, sizeof hello) != 0)
        return nullptr;
    return worker;
}

std::chrono::nanoseconds PictureWorker::cpuTime() {
    timespec now{};
    if (hasClock_ && ::clock_gettime(clock_, &now) == 0)
        lastCpu_ = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    return lastCpu_;
}

std::uint64_t PictureWorker::residentBytes() const {
    if (pid_ <= 0) return 0;
    const std::string path = "/proc/" + std::to_string(pid_) + "/statm";
    std::FILE* statm = std::fopen(path.c_str(), "r");
    if (statm == nullptr) return 0;
    unsigned long long size = 0, resident = 0;
    const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
    std::fclose(statm);
    return read == 2 ? resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

PictureWorker::Run PictureWorker::run(const PictureRequest& request, std::string_view file,
                                      std::chrono::nanoseconds cpuLimit, std::uint64_t residentLimit) {
    Run run;
    if (!healthy_) return run;
    const std::chrono::nanoseconds before = cpuTime();
    const std::uint64_t residentBefore = residentBytes();
    // Past a limit the worker is killed; the picture's time is what it took until then.
    auto watch = [&]() -> std::optional<End> {
        run.time = cpuTime() - before;
        if (workCancelRequested()) return End::cancelled;
        if (run.time > cpuLimit) return End::tooLong;
        if (residentLimit > 0 && residentBytes() > residentBefore + residentLimit) return End::tooMuchMemory;
        return std::nullopt;
    };
    auto stop = [&](End end) {
        kill();
        // The worker's own backstop on processor time ended it.
        run.end = end == End::died && outOfTime_ ? End::tooLong : end;
        return run;
    };

    // The request, then the file, as the worker takes them.
    std::string_view parts[] = {
        std::string_view(reinterpret_cast<const char*>(&request), sizeof request), file};
    for (std::string_view part : parts) {
        while (!part.empty()) {
            pollfd p{socket_, POLLOUT, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(kStopPoll.count()));
            if (ready > 0) {
                const ssize_t put = ::send(socket_, part.data(), part.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (put > 0) part.remove_prefix(static_cast<std::size_t>(put));
                else if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return stop(End::died);
            }
            if (const auto passed = watch()) return stop(*passed);
        }
    }
    // The answer, watched while it comes.
    PictureReply reply;
    for (;;) {
        pollfd p{socket_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(kStopPoll.count()));
        if (ready > 0) break;
        if (const auto passed = watch()) return stop(*passed);
    }
    if (!readExactly(socket_, &reply, sizeof reply) || reply.jpegBytes > kMostReply) return stop(End::died);
    run.outcome.result = static_cast<StepsResult>(reply.result);
    run.outcome.width = reply.width;
    run.outcome.height = reply.height;
    run.outcome.jpeg.resize(reply.jpegBytes);
    if (!readExactly(socket_, run.outcome.jpeg.data(), run.outcome.jpeg.size())) return stop(End::died);
    run.time = cpuTime() - before;
    run.end = End::answered;
    return run;
}

std::unique_ptr<PictureWorker> PictureWorkers::take() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        while (!idle_.empty()) {
            std::unique_ptr<PictureWorker> worker = std::move(idle_.back());
            idle_.pop_back();
            if (worker->alive()) return worker;
        }
    }
    return PictureWorker::start();
}

void PictureWorkers::giveBack(std::unique_ptr<PictureWorker> worker) {
    if (!worker || !worker->healthy()) return;
    const std::lock_guard<std::mutex> hold(lock_);
    if (idle_.size() < keep_) idle_.push_back(std::move(worker));
}

}  // namespace qb::output::detail
