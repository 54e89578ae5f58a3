#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/core/app.h"

namespace apptest {

// Pumps until the job list is empty. The bound only keeps a broken job from hanging the run.
inline void drain(qb::app::App& app) {
    for (int i = 0; i < 2000 && !app.jobs.empty(); ++i) {
        app.pump();
        if (!app.jobs.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
