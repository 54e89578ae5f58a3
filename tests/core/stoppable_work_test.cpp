// Work a stop reaches at once: without a cancel test it runs on the caller's thread; with one,
// the caller stops waiting as soon as the test says so and the work is told, and ends by itself.
#include "core/stoppable_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/work_cancel.h"

namespace {

using namespace std::chrono_literals;

TEST(StoppableWork, RunsOnTheCallersThreadWhenNothingCanStopIt) {
    const auto caller = std::this_thread::get_id();
    EXPECT_EQ(qb::runStoppable([](const std::atomic<bool>&) { return std::this_thread::get_id(); }), caller);
}

TEST(StoppableWork, GivesTheResultOrTheExceptionOfTheWork) {
    const std::function<bool()> never = [] { return false; };
    const qb::WorkCancelScope scope(never);
    EXPECT_EQ(qb::runStoppable([](const std::atomic<bool>&) { return 42; }), 42);
    EXPECT_THROW(qb::runStoppable([](const std::atomic<bool>&) -> int { throw std::runtime_error("broken"); }),
                 std::runtime_error);
    // What the work holds is gone by the time the caller has the result.
    auto held = std::make_shared<int>(7);
    const std::weak_ptr<int> watch = held;
    EXPECT_EQ(qb::runStoppable([held = std::move(held)](const std::atomic<bool>&) { return *held; }), 7);
    EXPECT_TRUE(watch.expired());
}

// The work sits in a call that does not return until the test lets it; the stop still reaches
// the caller, and the work hears of it when it comes back.
TEST(StoppableWork, AStopReachesTheCallerWhileTheWorkCannotListen) {
    std::atomic<bool> stop{false};
    const std::function<bool()> stopped = [&stop] { return stop.load(); };
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto heard = std::make_shared<std::promise<bool>>();
    std::future<bool> workHeard = heard->get_future();
    auto caller = std::async(std::launch::async, [&] {
        const qb::WorkCancelScope scope(stopped);
        return qb::runStoppable([released, heard](const std::atomic<bool>& stopping) {
            released.wait();
            heard->set_value(stopping.load());
            return 1;
        });
    });
    EXPECT_EQ(caller.wait_for(100ms), std::future_status::timeout);
    stop = true;
    ASSERT_EQ(caller.wait_for(10s), std::future_status::ready) << "the caller waited for the work";
    EXPECT_THROW(caller.get(), qb::WorkCancelled);
    release->set_value();
    ASSERT_EQ(workHeard.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(workHeard.get());
}

}  // namespace
