#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/core/app.h"

namespace apptest {

// Pumps until the job list is empty, pausing 5 ms between pumps, for at least bound. The bound
// only keeps a broken job from hanging the run; a job that runs long gives its own.
inline void drain(qb::app::App& app, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    constexpr std::chrono::milliseconds pause(5);
    for (auto rounds = bound / pause; rounds > 0 && !app.jobs.empty(); --rounds) {
        app.pump();
        if (!app.jobs.empty()) std::this_thread::sleep_for(pause);
    }
    app.pump();
    ASSERT_TRUE(app.jobs.empty()) << "a job did not finish";
}

// Blocks until the flag is set, for at most a generous bound; true when it was set.
inline bool waitFor(const std::atomic<bool>& flag) {
    for (int i = 0; i < 4000 && !flag.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return flag.load();
}

// The log's texts, oldest first.
inline std::vector<std::string> logTexts(const qb::app::App& app) {
    std::vector<std::string> out;
    for (const auto& line : app.log) out.push_back(line.text);
    return out;
}

inline bool logHas(const qb::app::App& app, const std::string& text) {
    for (const auto& line : app.log) {
        if (line.text == text) return true;
    }
    return false;
}

}  // namespace apptest
