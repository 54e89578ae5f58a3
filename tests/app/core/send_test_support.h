#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/core/app.h"
#include "core/helpers.h"
#include "store/device_store.h"

namespace apptest {

// Runs the posted work one closure at a time (log lines first, as pump does) and calls
// observe after each, until no job is left. Shows every state the window would draw.
inline void drainWatching(qb::app::App& app, const std::function<void()>& observe) {
    for (int i = 0; i < 4000; ++i) {
        bool allDone = true;
        for (const auto& j : app.jobs) allDone = allDone && j->done.load();
        std::vector<std::function<void(qb::app::App&)>> closures;
        std::vector<qb::app::LogLine> lines;
        {
            std::lock_guard<std::mutex> lock(app.shared->mutex);
            closures.swap(app.shared->closures);
            lines.swap(app.shared->lines);
        }
        for (auto& line : lines) app.log.append(std::move(line));
        for (auto& closure : closures) {
            closure(app);
            observe();
        }
        app.pump();  // drops finished jobs
        if (allDone && closures.empty() && app.jobs.empty()) return;
        if (closures.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "a job did not finish";
}

// A small article with an id the library accepts.
inline qb::Article sampleArticle(const std::string& title = "Rivers of the North") {
    qb::Article a;
    a.id = "a" + qb::newUuid().substr(0, 8);
    a.title = title;
    a.author = "Ann Writer";
    a.bodyHtml = "<p>The rivers run north through the valleys, past farms and towns.</p><h2>Source</h2><p>High in "
                 "the hills the snow melts in spring.</p>";
    a.wordCount = 24;
    return a;
}

// Stores the profile and makes the App's list and current device follow it.
inline qb::DeviceProfile storeAndChoose(qb::app::App& app, qb::DeviceProfile profile) {
    const qb::DeviceProfile stored = qb::store::upsertDevice(std::move(profile));
    app.loadDevices();
    app.selectedDeviceId = stored.id;
    app.selectedMethod = static_cast<std::int32_t>(stored.method);
    return stored;
}

inline int countLines(const qb::app::App& app, const std::string& text) {
    int n = 0;
    for (const auto& line : app.log) n += line.text == text;
    return n;
}

}  // namespace apptest
