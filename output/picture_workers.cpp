/*
 * Hands pictures to separate worker processes, one at a time each, and pools the processes in
 * between. A caller takes a worker, runs a picture on it and gives it back; a run that is stopped
 * kills its worker, which giveBack then drops by its health check. The mutex guards the idle list
 * alone, since a worker taken from it belongs to one caller.
 */
#include "output/picture_workers.h"

#include <cstring>

#include "core/work_cancel.h"

namespace qb::output::detail {

namespace {

// How long a fresh worker may take to answer.
constexpr std::chrono::seconds kHelloTime{10};
// The largest JPEG a worker may send back.
constexpr std::uint64_t kMostReply = 256ull << 20;

}  // namespace

std::unique_ptr<PictureWorker> PictureWorker::start() {
    std::unique_ptr<WorkerProcess> process = WorkerProcess::start(
        kPictureWorkerArgument, std::string_view(kPictureWorkerHello, sizeof kPictureWorkerHello), kHelloTime);
    if (!process) return nullptr;
    return std::unique_ptr<PictureWorker>(new PictureWorker(std::move(process)));
}

PictureWorker::Run PictureWorker::run(const PictureRequest& request, std::string_view file,
                                      std::chrono::nanoseconds cpuLimit, std::chrono::nanoseconds idleLimit,
                                      std::uint64_t residentLimit) {
    Run run;
    // The default Run already says died, with no time used.
    if (!process_->healthy()) return run;
    WorkerProcess& process = *process_;
    // Processor time and resident memory are measured from here, because a reused worker brings
    // the totals of earlier pictures.
    const std::chrono::nanoseconds before = process.cpuTime();
    auto lastWork = std::chrono::steady_clock::now();  // when its processor time last grew
    std::chrono::nanoseconds workSeen{0};
    const std::uint64_t residentBefore = process.residentBytes();
    std::optional<End> passed;
    // Past a limit the worker is killed; the picture's time is what it took until then.
    const auto keepGoing = [&]() {
        run.time = process.cpuTime() - before;
        const auto now = std::chrono::steady_clock::now();
        if (run.time != workSeen) {
            workSeen = run.time;
            lastWork = now;
        }
        // The first test that holds names the end, so a cancel wins over a limit passed at the
        // same moment. A residentLimit of 0 turns the memory test off.
        if (workCancelRequested()) {
            passed = End::cancelled;
        } else if (run.time > cpuLimit) {
            passed = End::tooLong;
        } else if (residentLimit > 0 && process.residentBytes() > residentBefore + residentLimit) {
            passed = End::tooMuchMemory;
        } else if (now - lastWork > idleLimit) {
            passed = End::stalled;
        }
        return !passed;
    };
    const auto stop = [&]() {
        // Killing is needed even when the worker still runs: bytes left in the stream would be
        // read as the next picture's answer.
        process.kill();
        // The worker's own backstop on processor time ended it.
        const End end = passed.value_or(End::died);
        run.end = end == End::died && process.endedOutOfTime() ? End::tooLong : end;
        return run;
    };
    using Moved = WorkerProcess::Moved;

    // The request, then the file, as the worker takes them; then the answer, all watched.
    if (process.send(&request, sizeof request, keepGoing) != Moved::all) return stop();
    if (process.send(file.data(), file.size(), keepGoing) != Moved::all) return stop();
    PictureReply reply;
    if (process.receive(&reply, sizeof reply, keepGoing) != Moved::all) return stop();
    // Checked before the resize below, so that a wrong length cannot make this process allocate
    // without bound.
    if (reply.jpegBytes > kMostReply) return stop();
    run.outcome.result = static_cast<StepsResult>(reply.result);
    run.outcome.width = reply.width;
    run.outcome.height = reply.height;
    run.outcome.jpeg.resize(reply.jpegBytes);
    if (process.receive(run.outcome.jpeg.data(), run.outcome.jpeg.size(), keepGoing) != Moved::all) return stop();
    // Read once more, since the last keepGoing call may have come before the worker's final work.
    run.time = process.cpuTime() - before;
    run.end = End::answered;
    return run;
}

// Takes the worker given back last and destroys ended ones on the way. The inner block releases
// the lock before start, which may wait up to kHelloTime and would hold up the other threads.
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
    // The bound is on idle workers, not on running ones: with a keep of 4, six workers given back
    // at once leave four in the list, and the other two end with their pointers.
    if (idle_.size() < keep_) idle_.push_back(std::move(worker));
}

}  // namespace qb::output::detail
