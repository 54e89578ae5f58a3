/*
 * Keeps the log and the toasts bounded and ties the job channel to the App's lifetime: created
 * with it, closed when it goes. Both lists append first and then drop from the front, so the
 * newest entry stays.
 */
#include "app/core/app.h"

#include "app/core/clock.h"

namespace qb::app {

void LogBook::operator()(const std::string& text) { append(LogLine{clockText(), text}); }

void LogBook::append(LogLine line) {
    push_back(std::move(line));
    while (size() > kLogCap) pop_front();
}

void LogBook::quiet(const std::string& text) { append(LogLine{clockText(), text, true}); }

const LogLine* LogBook::statusLine() const {
    for (auto line = rbegin(); line != rend(); ++line)
        if (!line->quiet) return &*line;
    return nullptr;
}

App::App() : shared(std::make_shared<Shared>()) { defaultUiPrefs(uiPrefs); }

App::~App() {
    // Jobs that still run keep the channel alive; nothing they post can reach this App.
    shared->close();
}

void App::toast(std::int32_t kind, const std::string& text) {
    toasts.push_back(Toast{nextToastId, kind, text, monotonicSeconds()});
    // Ids keep rising and are not reused when old toasts are dropped.
    ++nextToastId;
    while (toasts.size() > kToastCap) toasts.erase(toasts.begin());
}

}  // namespace qb::app
