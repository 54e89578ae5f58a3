/*
 * Checks how concurrent callers share one network discovery through a gate. Each caller passes the
 * time it asked, the function that does the discovery and an optional cancel flag. The gate either
 * runs that function or hands back the result of a run that had not yet ended when the caller
 * asked. The tests tell the two apart by counting runs or by the size of the returned list.
 */
#include "net/discovery_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

using qb::net::DiscoveryGate;
using qb::net::FoundReader;

namespace {

TEST(DiscoveryGate, CallersDuringADiscoveryShareItsResult) {
    DiscoveryGate gate;
    std::atomic<int> runs{0};
    std::atomic<bool> release{false};
    const auto slow = [&] {
        ++runs;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::vector<FoundReader>{{"10.0.0.7", "X4", 81, "crosspoint (on X4)"}};
    };
    auto first = std::async(std::launch::async, [&] { return gate.run(DiscoveryGate::Clock::now(), slow, nullptr); });
    while (runs.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // They ask while it runs; a busy machine may start their threads only after it ended.
    const auto asked = DiscoveryGate::Clock::now();
    // The future of std::async blocks in its destructor until its thread ends, so release must be
    // set before these go out of scope.
    std::vector<std::future<std::vector<FoundReader>>> later;
    for (int i = 0; i < 3; ++i)
        later.push_back(std::async(std::launch::async, [&] { return gate.run(asked, slow, nullptr); }));
    // Gives the three threads time to reach the gate while the first run is still held. A late one
    // must still share, since asked lies before the end of that run.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.store(true);

    EXPECT_EQ(first.get().at(0).ip, "10.0.0.7");
    for (auto& f : later) {
        const auto found = f.get();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].hostname, "X4");
    }
    EXPECT_EQ(runs.load(), 1);

    // Once it has ended, the next caller runs a discovery of its own.
    EXPECT_EQ(gate.run(DiscoveryGate::Clock::now(), slow, nullptr).size(), 1u);
    EXPECT_EQ(runs.load(), 2);
}

TEST(DiscoveryGate, ACallerWhoAskedBeforeTheLastDiscoveryEndedSharesIt) {
    DiscoveryGate gate;
    int runs = 0;
    // Run number n returns n readers, so the size of a result tells which run it came from.
    const auto discover = [&runs] { return std::vector<FoundReader>(static_cast<std::size_t>(++runs)); };
    const auto beforeTheFirst = DiscoveryGate::Clock::now();
    EXPECT_EQ(gate.run(DiscoveryGate::Clock::now(), discover, nullptr).size(), 1u);
    // Asked while it ran, then waited for a worker: its result, no sweep of its own.
    EXPECT_EQ(gate.run(beforeTheFirst, discover, nullptr).size(), 1u);
    EXPECT_EQ(runs, 1);
    // Asked after it ended: a discovery of its own.
    EXPECT_EQ(gate.run(DiscoveryGate::Clock::now(), discover, nullptr).size(), 2u);
    EXPECT_EQ(runs, 2);
}

TEST(DiscoveryGate, AWaiterLeavesOnCancelAndAFailureFreesTheGate) {
    DiscoveryGate gate;
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    auto first = std::async(std::launch::async, [&] {
        return gate.run(
            DiscoveryGate::Clock::now(),
            [&]() -> std::vector<FoundReader> {
                started.store(true);
                while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // With no return statement the lambda would be deduced as void, hence its explicit
                // return type.
                throw std::runtime_error("socket gone");
            },
            nullptr);
    });
    while (!started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // The flag is set beforehand and the first run is still held, so this call has to return empty
    // without waiting. If it waited for that run, the test would hang, because release is set only
    // afterwards.
    qb::CancelFlag cancel{true};
    EXPECT_TRUE(gate.run(DiscoveryGate::Clock::now(), [] { return std::vector<FoundReader>(1); }, &cancel).empty());

    release.store(true);
    // get() rethrows what left gate.run, and also makes sure the failed run is over before the
    // next call.
    EXPECT_THROW(first.get(), std::runtime_error);
    EXPECT_EQ(gate.run(DiscoveryGate::Clock::now(), [] { return std::vector<FoundReader>(2); }, nullptr).size(), 2u);
}

}  // namespace
