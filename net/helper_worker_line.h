#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "net/helper_heads.h"

namespace qb::net::detail {

// A fixed number of worker threads that serve requests in the order they come. A request
// that no worker takes within maxWait goes to `overdue` instead (on the line's own thread),
// so that it is answered then rather than after a wait that no one can tell.
class WorkerLine {
public:
    using Serve = std::function<void(ArrivedRequest request)>;

    WorkerLine(std::size_t workers, std::chrono::milliseconds maxWait, Serve serve, Serve overdue);
    ~WorkerLine();  // joins its threads; requests still waiting are closed unserved
    WorkerLine(const WorkerLine&) = delete;
    WorkerLine& operator=(const WorkerLine&) = delete;

    void add(ArrivedRequest request);

private:
    using Clock = std::chrono::steady_clock;
    struct Waiting {
        ArrivedRequest request;
        Clock::time_point since;
    };
    void work();
    void watch();

    std::chrono::milliseconds maxWait_;
    Serve serve_;
    Serve overdue_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Waiting> waiting_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace qb::net::detail
