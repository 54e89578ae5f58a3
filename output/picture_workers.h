#pragma once
// The program's side of the picture workers (see picture_worker.h): starting one, sending it a
// picture while watching its processor time and resident memory, and a pool that keeps a few
// started ones for the next pictures.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/worker_process.h"
#include "output/picture_steps.h"
#include "output/picture_worker.h"

namespace qb::output::detail {

// The environment variable naming the program that workers are started from (core/worker_process.h).
inline constexpr const char* kWorkerProgramEnv = qb::kWorkerProgramEnv;

// One started worker; it is killed and reaped when its owner lets it go.
class PictureWorker {
public:
    // A worker that answered as one; null when none could be started.
    static std::unique_ptr<PictureWorker> start();
    PictureWorker(const PictureWorker&) = delete;
    PictureWorker& operator=(const PictureWorker&) = delete;

    pid_t pid() const { return process_->pid(); }

    // How a picture sent to the worker ended.
    enum class End { answered, tooLong, tooMuchMemory, died, cancelled, stalled };
    struct Run {
        End end = End::died;
        StepsOutcome outcome;  // when answered
        std::chrono::nanoseconds time{0};  // the worker's processor time for the picture
    };
    // Sends the picture and takes the answer, asking this thread's cancel test, the worker's
    // processor time against cpuLimit, the time since it last used processor time against
    // idleLimit (a worker that stops without answering uses none) and its resident memory
    // against residentLimit while it sends, waits and reads. Past one, the worker is killed: it
    // serves no more pictures.
    Run run(const PictureRequest& request, std::string_view file, std::chrono::nanoseconds cpuLimit,
            std::chrono::nanoseconds idleLimit, std::uint64_t residentLimit);

    // False once the worker was killed or died.
    bool healthy() const { return process_->healthy(); }
    // False once the worker has ended (it is reaped then).
    bool alive() { return process_->alive(); }

    // The worker's processor time and resident memory so far.
    std::chrono::nanoseconds cpuTime() { return process_->cpuTime(); }
    std::uint64_t residentBytes() const { return process_->residentBytes(); }

private:
    explicit PictureWorker(std::unique_ptr<WorkerProcess> process) : process_(std::move(process)) {}

    std::unique_ptr<WorkerProcess> process_;
};

// Started workers kept for the next pictures of a book, at most keep of them. Used by several
// threads at once; a worker is taken by one at a time.
class PictureWorkers {
public:
    explicit PictureWorkers(std::size_t keep = 4) : keep_(keep) {}
    PictureWorkers(const PictureWorkers&) = delete;
    PictureWorkers& operator=(const PictureWorkers&) = delete;

    // A kept worker or a fresh one; null when none could be started.
    std::unique_ptr<PictureWorker> take();
    // Keeps a healthy worker for the next picture; lets any other go.
    void giveBack(std::unique_ptr<PictureWorker> worker);

private:
    const std::size_t keep_;
    std::mutex lock_;
    std::vector<std::unique_ptr<PictureWorker>> idle_;
};

}  // namespace qb::output::detail
