/*
 * Queues arrived requests and serves them on a fixed set of worker threads, oldest first. One
 * further thread watches the head of the queue and hands a request that has waited too long to a
 * second callback. One mutex guards the queue and the stop flag, and whichever thread pops a
 * request owns it, so no request reaches both callbacks. The mutex is released while a callback
 * runs.
 */
#include "net/helper_worker_line.h"

namespace qb::net::detail {

WorkerLine::WorkerLine(std::size_t workers, std::chrono::milliseconds maxWait, Serve serve, Serve overdue)
    : maxWait_(maxWait), serve_(std::move(serve)), overdue_(std::move(overdue)) {
    // If a thread fails to start, the destructor will not run for this half-built object, and
    // destroying a joinable std::thread ends the process. The threads already started are
    // therefore stopped and joined before the exception goes on.
    try {
        for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
        threads_.emplace_back([this] { watch(); });
    } catch (...) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (auto& t : threads_) t.join();
        throw;
    }
}

WorkerLine::~WorkerLine() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (auto& t : threads_) t.join();
}

void WorkerLine::add(ArrivedRequest request) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back(Waiting{std::move(request), Clock::now()});
    }
    // Workers and the watching thread sleep on the same condition variable: waking just one could
    // rouse the watcher and leave an idle worker asleep beside a waiting request.
    changed_.notify_all();
}

void WorkerLine::work() {
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        next.request.waited = Clock::now() - next.since;
        try {
            serve_(std::move(next.request));
        } catch (...) {
            // Nothing may leave a worker thread.
        }
    }
}

void WorkerLine::watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping_) return;
        if (waiting_.empty()) {
            changed_.wait(lock);
            continue;
        }
        // The oldest waits longest: it is the first to be due.
        const auto due = waiting_.front().since + maxWait_;
        if (Clock::now() < due) {
            changed_.wait_until(lock, due);
            continue;
        }
        ArrivedRequest late = std::move(waiting_.front().request);
        waiting_.pop_front();
        lock.unlock();
        try {
            overdue_(std::move(late));
        } catch (...) {
            // Not served: the socket went with the call.
        }
        lock.lock();
    }
}

}  // namespace qb::net::detail
