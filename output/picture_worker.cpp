#include "output/picture_worker.h"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "core/fd_io.h"
#include "output/picture_steps.h"

#if defined(__SANITIZE_ADDRESS__)
#define QB_WORKER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QB_WORKER_ASAN 1
#endif
#endif

namespace qb::output {

namespace {

// Ends the worker once the program closes its side of the request pipe, or dies: also while
// the main thread is deep in a decoder.
void endWhenTheProgramGoes() {
    std::thread([] {
        pollfd request{0, 0, 0};
        for (;;) {
            if (::poll(&request, 1, -1) > 0 && (request.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) ::_exit(0);
        }
    }).detach();
}

#ifndef QB_WORKER_ASAN
// The address space in use, in bytes.
std::uint64_t addressSpace() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long long pages = 0;
    const int read = std::fscanf(statm, "%llu", &pages);
    std::fclose(statm);
    return read == 1 ? pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}
#endif

void setSoft(int resource, rlim_t soft) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0) return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? soft : std::min(soft, limit.rlim_max);
    ::setrlimit(resource, &limit);
}

// The limits of one picture: its processor time (a backstop: the program watches it closely) and,
// outside AddressSanitizer's builds, its memory. There the shadow memory makes the address space
// no measure: the program watches resident memory instead.
void limitPicture(const detail::PictureRequest& request) {
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    const auto usedSeconds = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec);
    setSoft(RLIMIT_CPU, usedSeconds + static_cast<rlim_t>(request.cpuMilliseconds / 1000) + 2);
#ifndef QB_WORKER_ASAN
    setSoft(RLIMIT_AS, static_cast<rlim_t>(addressSpace() + request.fileBytes + request.memoryBytes));
#endif
}

void lift(int resource) { setSoft(resource, RLIM_INFINITY); }

}  // namespace

void runPictureWorker() try {
    // Nothing but the pipes and standard error is kept, and no core file is written.
    ::close_range(3, ~0u, 0);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::signal(SIGPIPE, SIG_IGN);
    endWhenTheProgramGoes();
    if (!writeExactly(1, detail::kPictureWorkerHello, sizeof detail::kPictureWorkerHello)) ::_exit(1);
    constexpr std::uint64_t kMostFile = 1ull << 31;
    for (;;) {
        detail::PictureRequest request;
        if (!readExactly(0, &request, sizeof request)) ::_exit(0);
        if (request.fileBytes > kMostFile) ::_exit(1);
        detail::StepsOutcome outcome;
        {
            limitPicture(request);
            std::string file;
            try {
                file.resize(request.fileBytes);
            } catch (const std::bad_alloc&) {
                ::_exit(1);
            }
            if (!readExactly(0, file.data(), file.size())) ::_exit(0);
            outcome = detail::runPictureSteps(file, request.target, request.grayscale != 0, request.quality);
        }
        lift(RLIMIT_AS);
        detail::PictureReply reply;
        reply.result = static_cast<std::uint8_t>(outcome.result);
        reply.width = outcome.width;
        reply.height = outcome.height;
        reply.jpegBytes = outcome.jpeg.size();
        if (!writeExactly(1, &reply, sizeof reply) || !writeExactly(1, outcome.jpeg.data(), outcome.jpeg.size())) ::_exit(1);
    }
} catch (...) {
    // No exception reaches std::terminate, whose message would reach standard error: a worker
    // whose thread could not start (a process limit, no memory for its stack) ends before its
    // hello, and the program, finding no worker, leaves the picture out.
    ::_exit(1);
}

}  // namespace qb::output
