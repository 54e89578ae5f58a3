/*
 * Fetches JSON and repeats the request while the server answers 429 or 503, for at most four
 * attempts. Between attempts it waits as long as the Retry-After text asks, held within 0 to 60
 * seconds, or for a fallback that doubles, and polls the cancel test meanwhile. A standard
 * exception ends as a result that carries its message.
 */
#include "extract/fetch/http.h"

#include "core/helpers.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <exception>
#include <thread>

namespace qb::extract {
namespace detail {

int retryAfterSeconds(const std::string& value, int fallback, std::int64_t now) {
    const std::string v = qb::trim(value);
    if (v.empty()) return fallback;

    const bool numeric = v.front() != '.' &&
                         std::all_of(v.begin(), v.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    if (numeric) {
        double seconds = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
        (void)end;
        // A number too large for a double is still a readable number, so it gets the longest wait
        // and not the fallback.
        if (ec == std::errc::result_out_of_range) return 60;
        if (ec != std::errc()) return fallback;
        // Rounding up turns 1.2 into 2. The limit is applied while the value is still a double,
        // because casting a huge one to int would be undefined.
        const double up = std::ceil(seconds);
        return up >= 60 ? 60 : static_cast<int>(up);
    }

    const time_t date = curl_getdate(v.c_str(), nullptr);
    if (date == -1) return fallback;
    const std::int64_t wait = static_cast<std::int64_t>(date) - now;
    return static_cast<int>(std::clamp<std::int64_t>(wait, 0, 60));
}

}  // namespace detail

HttpResult httpGetJson(const std::string& url, const CancelTest* cancel, int timeoutSeconds,
                       const std::function<void(int)>& onWait) {
    try {
        for (int attempt = 0;; ++attempt) {
            std::string retryAfter;
            HttpResult result = httpFetch(url, cancel, timeoutSeconds, kJsonAccept, false, &retryAfter);
            // Attempts count from 0, so the fourth answer is returned whatever its status.
            if ((result.status != 429 && result.status != 503) || attempt == 3) return result;

            // The fallback is 2, 4 and then 8 seconds.
            const int wait = detail::retryAfterSeconds(retryAfter, 1 << (attempt + 1),
                                                       static_cast<std::int64_t>(std::time(nullptr)));
            if (onWait) onWait(wait);

            const auto second = detail::httpTuning().waitSecond;
            const auto deadline = std::chrono::steady_clock::now() + wait * second;
            for (;;) {
                const auto now = std::chrono::steady_clock::now();
                if (now >= deadline) break;
                if (cancel && *cancel && (*cancel)()) {
                    HttpResult cancelled;
                    cancelled.effectiveUrl = url;
                    cancelled.error = "Cancelled.";
                    return cancelled;
                }
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
                // Short sleeps let a cancel be noticed within about 50 ms. The extra millisecond
                // makes up for the fraction that duration_cast drops, which would otherwise give
                // zero-length sleeps just before the deadline.
                std::this_thread::sleep_for(std::min(left + std::chrono::milliseconds(1), std::chrono::milliseconds(50)));
            }
        }
    } catch (const std::exception& e) {
        HttpResult failed;
        failed.error = e.what();
        return failed;
    }
}

}  // namespace qb::extract
