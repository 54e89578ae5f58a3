#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/work_cancel.h"

// Work that a stop must reach at once although it sits in calls that cannot be interrupted (a
// picture decoder works for seconds on one call).
namespace qb {

// How often a thread that waits for stoppable work asks its cancel test.
inline constexpr std::chrono::milliseconds kStopPoll{20};

namespace detail {

template <class Result>
struct StoppableState {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::optional<Result> result;
    std::exception_ptr error;
    std::atomic<bool> stopped{false};
};

}  // namespace detail

// Runs work(stopped) and gives its result or its exception. Without a cancel test on this thread
// the work runs here. With one, it runs on a thread of its own while this thread asks the test
// every kStopPoll; once the test says stop, this thread throws WorkCancelled at once and leaves the
// work to end by itself: `stopped` turns true so that it can end early between its steps. The work
// must therefore own all it touches (captured by value), and it is destroyed on its own thread.
template <class Work>
auto runStoppable(Work work) -> std::invoke_result_t<Work&, const std::atomic<bool>&> {
    using Result = std::invoke_result_t<Work&, const std::atomic<bool>&>;
    if (workCancelTest() == nullptr) {
        const std::atomic<bool> never{false};
        return work(never);
    }
    checkWorkCancel();
    auto state = std::make_shared<detail::StoppableState<Result>>();
    auto owned = std::make_shared<Work>(std::move(work));
    std::thread helper;
    try {
        helper = std::thread([state, owned]() mutable {
            std::optional<Result> result;
            std::exception_ptr error;
            try {
                result.emplace((*owned)(state->stopped));
            } catch (...) {
                error = std::current_exception();
            }
            owned.reset();  // what the work holds goes before the caller hears of the end
            {
                const std::lock_guard<std::mutex> hold(state->lock);
                state->result = std::move(result);
                state->error = error;
                state->done = true;
            }
            state->finished.notify_all();
        });
    } catch (const std::system_error&) {
        return (*owned)(state->stopped);  // no thread to spare: the work runs here
    }
    owned.reset();
    {
        std::unique_lock<std::mutex> hold(state->lock);
        while (!state->finished.wait_for(hold, kStopPoll, [&] { return state->done; })) {
            hold.unlock();
            try {
                checkWorkCancel();
            } catch (...) {
                state->stopped = true;
                helper.detach();
                throw;
            }
            hold.lock();
        }
    }
    helper.join();
    if (state->error) std::rethrow_exception(state->error);
    return std::move(*state->result);
}

}  // namespace qb
