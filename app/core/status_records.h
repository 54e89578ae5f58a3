#pragma once
#include <cstdint>
#include <string>

namespace qb::app {

// One notification: 0 info, 1 warning, 2 error.
struct Toast {
    std::int32_t id = 0;
    std::int32_t kind = 0;
    std::string text;
    double time = 0.0;  // monotonicSeconds() when made
};

// One log line; time is the local "HH:MM:SS" when it was made. A quiet line (the window
// test driver's own) shows in the log window but never in the status bar.
struct LogLine {
    std::string time;
    std::string text;
    bool quiet = false;
};

// One display block of a preview: a paragraph (level 0), a heading (1 to 6) or, with empty
// text, a blank separator.
struct PreviewBlock {
    std::string text;
    std::int32_t level = 0;
};

inline constexpr std::size_t kLogCap = 2000;
inline constexpr std::size_t kToastCap = 6;

}  // namespace qb::app
