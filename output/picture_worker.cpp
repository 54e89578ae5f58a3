#include "output/picture_worker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "core/fd_io.h"
#include "core/worker_process.h"
#include "output/picture_steps.h"

namespace qb::output {

namespace {

// The limits of one picture: its processor time (a backstop: the program watches it closely) and,
// outside AddressSanitizer's builds, its memory. There the shadow memory makes the address space
// no measure: the program watches resident memory instead.
void limitPicture(const detail::PictureRequest& request) {
    setSoftLimit(RLIMIT_CPU, usedProcessorSeconds() + static_cast<rlim_t>(request.cpuMilliseconds / 1000) + 2);
    if constexpr (kAddressSpaceBoundsMemory)
        setSoftLimit(RLIMIT_AS, static_cast<rlim_t>(addressSpaceBytes() + request.fileBytes + request.memoryBytes));
}

}  // namespace

void runPictureWorker() try {
    beginWorkerLife(std::string_view(detail::kPictureWorkerHello, sizeof detail::kPictureWorkerHello));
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
        setSoftLimit(RLIMIT_AS, RLIM_INFINITY);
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
