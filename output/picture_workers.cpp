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
#include <functional>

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

// The worker's environment: this one, so that it loads what the program loaded (LD_LIBRARY_PATH
// and the like), marked as a worker's.
std::vector<std::string> workerEnvironment() {
    const std::string mark = std::string(kInsideWorkerEnv) + "=";
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::string_view(*entry).substr(0, mark.size()) != mark) env.emplace_back(*entry);
    env.push_back(mark + "1");
    return env;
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

// Sends or receives size bytes at `at` on the socket a piece at a time, asking watch between
// pieces and while it waits: what watch said when it ended the transfer, End::died when the
// other side hung up or failed, nothing when all went.
std::optional<PictureWorker::End> transfer(int socket, bool sending, char* at, std::size_t size,
                                           const std::function<std::optional<PictureWorker::End>()>& watch) {
    while (size > 0) {
        pollfd p{socket, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
        if (::poll(&p, 1, static_cast<int>(kStopPoll.count())) > 0) {
            const ssize_t moved = sending ? ::send(socket, at, size, MSG_NOSIGNAL | MSG_DONTWAIT)
                                          : ::recv(socket, at, size, MSG_DONTWAIT);
            if (moved > 0) {
                at += moved;
                size -= static_cast<std::size_t>(moved);
            } else if (moved == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                return PictureWorker::End::died;
            }
        }
        if (const auto passed = watch()) return passed;
    }
    return std::nullopt;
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

    std::vector<std::string> env = workerEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string argument = kPictureWorkerArgument;
    char* argv[] = {program.data(), argument.data(), nullptr};

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
    SpawnSetup setup;
    ::posix_spawn_file_actions_adddup2(&setup.actions, ends[1], 0);
    ::posix_spawn_file_actions_adddup2(&setup.actions, ends[1], 1);
    ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv, envp.data());
    ::close(ends[1]);
    if (failed != 0) {
        ::close(ends[0]);
        return nullptr;
    }
    std::unique_ptr<PictureWorker> worker(new PictureWorker(pid, ends[0]));
    // The hello within its time, asking the cancel test as it waits.
    const auto end = std::chrono::steady_clock::now() + kHelloTime;
    const auto late = [&end]() -> std::optional<End> {
        checkWorkCancel();
        if (std::chrono::steady_clock::now() >= end) return End::died;
        return std::nullopt;
    };
    char hello[sizeof kPictureWorkerHello];
    if (transfer(worker->socket_, false, hello, sizeof hello, late) ||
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
                                      std::chrono::nanoseconds cpuLimit, std::chrono::nanoseconds idleLimit,
                                      std::uint64_t residentLimit) {
    Run run;
    if (!healthy_) return run;
    const std::chrono::nanoseconds before = cpuTime();
    auto lastWork = std::chrono::steady_clock::now();  // when its processor time last grew
    std::chrono::nanoseconds workSeen{0};
    const std::uint64_t residentBefore = residentBytes();
    // Past a limit the worker is killed; the picture's time is what it took until then.
    const auto watch = [&]() -> std::optional<End> {
        run.time = cpuTime() - before;
        const auto now = std::chrono::steady_clock::now();
        if (run.time != workSeen) {
            workSeen = run.time;
            lastWork = now;
        }
        if (workCancelRequested()) return End::cancelled;
        if (run.time > cpuLimit) return End::tooLong;
        if (residentLimit > 0 && residentBytes() > residentBefore + residentLimit) return End::tooMuchMemory;
        if (now - lastWork > idleLimit) return End::stalled;
        return std::nullopt;
    };
    const auto stop = [&](End end) {
        kill();
        // The worker's own backstop on processor time ended it.
        run.end = end == End::died && outOfTime_ ? End::tooLong : end;
        return run;
    };
    const auto send = [&](const void* from, std::size_t size) {
        return transfer(socket_, true, const_cast<char*>(static_cast<const char*>(from)), size, watch);
    };
    const auto receive = [&](void* into, std::size_t size) {
        return transfer(socket_, false, static_cast<char*>(into), size, watch);
    };

    // The request, then the file, as the worker takes them; then the answer, all watched.
    if (const auto passed = send(&request, sizeof request)) return stop(*passed);
    if (const auto passed = send(file.data(), file.size())) return stop(*passed);
    PictureReply reply;
    if (const auto passed = receive(&reply, sizeof reply)) return stop(*passed);
    if (reply.jpegBytes > kMostReply) return stop(End::died);
    run.outcome.result = static_cast<StepsResult>(reply.result);
    run.outcome.width = reply.width;
    run.outcome.height = reply.height;
    run.outcome.jpeg.resize(reply.jpegBytes);
    if (const auto passed = receive(run.outcome.jpeg.data(), run.outcome.jpeg.size())) return stop(*passed);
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
