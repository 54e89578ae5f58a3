#pragma once
#include <chrono>
#include <cstdint>

namespace qb::net::detail {

// How long one upload of `bytes` may take in all, the reader's answer included: a minute,
// plus a second for every 4 KiB. A slow link still gets through; a reader that takes the
// bytes (or sends its answer) a trickle at a time cannot hold a send for ever.
int64_t uploadLimitMs(uint64_t bytes);

// The clock of uploadLimitMs. The default is the real one; tests shrink it so that the
// limit can be reached quickly.
struct UploadTuning {
    std::chrono::milliseconds second{1000};  // the length of one second of the limit
};

UploadTuning uploadTuning();
void setUploadTuning(const UploadTuning& tuning);

// Sets the tuning for its lifetime and restores the previous one afterwards.
class ScopedUploadTuning {
public:
    explicit ScopedUploadTuning(const UploadTuning& tuning) : saved_(uploadTuning()) { setUploadTuning(tuning); }
    ~ScopedUploadTuning() { setUploadTuning(saved_); }
    ScopedUploadTuning(const ScopedUploadTuning&) = delete;
    ScopedUploadTuning& operator=(const ScopedUploadTuning&) = delete;

private:
    UploadTuning saved_;
};

}  // namespace qb::net::detail
