/*
 * Computes an upload's time limit from its size and a process-wide, adjustable length of a second.
 */
#include "net/upload_limit.h"

#include <algorithm>
#include <atomic>

namespace qb::net::detail {

namespace {

constexpr int64_t kBaseSeconds = 60;
constexpr uint64_t kBytesPerSecond = 4096;

std::atomic<int64_t> gSecondMs{UploadTuning{}.second.count()};

}  // namespace

int64_t uploadLimitMs(uint64_t bytes) {
    // 1 MiB gives 60 + 256 = 316 seconds, or 316000 ms at the default tuning.
    const int64_t seconds = kBaseSeconds + static_cast<int64_t>(bytes / kBytesPerSecond);
    return seconds * gSecondMs.load();
}

UploadTuning uploadTuning() {
    UploadTuning t;
    t.second = std::chrono::milliseconds(gSecondMs.load());
    return t;
}

void setUploadTuning(const UploadTuning& tuning) {
    // At least 1, so a zero or negative tuning cannot make the limit vanish.
    gSecondMs.store(std::max<int64_t>(tuning.second.count(), 1));
}

}  // namespace qb::net::detail
