/*
 * Gives transports their common error, cancellation, progress and checksum handling. A transport's
 * work runs as a callback inside runTransfer or timedProbe, which catch a NetError thrown from it
 * and turn it into a result value. Cancellation takes the same path: waitOrCancel throws
 * cancelledError, which ends as a failed result. The CRC table and libcurl's start-up are each set
 * up once, on first use, however many threads ask.
 */
#include "net/transfer.h"

#include <curl/curl.h>
#include <signal.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "core/helpers.h"
#include "net/elapsed.h"

namespace qb::net {

std::string errorKindKey(int kind) {
    switch (kind) {
        case 0: return "network";
        case 1: return "not-found";
        case 2: return "auth";
        case 3: return "exists";
        case 4: return "unsupported";
        case 5: return "cancelled";
        case 6: return "device";
        default: return "unknown";
    }
}

}  // namespace qb::net

namespace qb::net::detail {

NetError cancelledError() {
    return NetError(kCancelled, "The transfer was cancelled.");
}

bool isCancelled(const CancelFlag* cancel) {
    // The acquire load makes what the setting thread wrote before a release store of the flag
    // visible here.
    return cancel != nullptr && cancel->load(std::memory_order_acquire);
}

void waitOrCancel(int ms, const CancelFlag* cancel) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        if (isCancelled(cancel)) throw cancelledError();
        // sleep_for resumes after a signal with the time left.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Catches a flag set during the last sleep, and gives a wait of zero or less its one check.
    if (isCancelled(cancel)) throw cancelledError();
}

void reportProgress(const ProgressCallback& progress, int phase, const std::string& message,
                    double fraction, uint64_t done, uint64_t total) {
    if (!progress) return;
    try {
        TransferProgress p;
        p.phase = static_cast<TransferPhase>(phase);
        p.fraction = fraction;
        p.done = done;
        p.total = total;
        p.message = message;
        progress(p);
    } catch (...) {
        // A failing observer never disturbs the transfer.
    }
}

ProbeResult timedProbe(const std::function<std::string()>& check) {
    ProbeResult result;
    const auto start = std::chrono::steady_clock::now();
    try {
        result.info = check();
        result.ok = true;
    } catch (const NetError& e) {
        result.error = e.transferError();
    }
    // Reached after success and after a NetError alike, so a failed check also reports its time.
    result.latencyMs = static_cast<int32_t>(elapsedMs(start));
    return result;
}

TransferResult runTransfer(const OutputFile& file, const ProgressCallback& progress,
                           const std::function<std::string()>& body) {
    TransferResult result;
    result.startedAt = nowIso8601();
    const uint64_t size = file.data.size();
    std::optional<TransferError> error;
    try {
        std::string remote = body();
        result.remotePath = std::move(remote);
        result.ok = true;
        result.bytes = size;
        result.finishedAt = nowIso8601();
        reportProgress(progress, static_cast<int>(TransferPhase::complete),
                       result.remotePath.empty() ? std::string("Done") : "Saved as " + result.remotePath,
                       1.0, size, size);
        return result;
    } catch (const NetError& e) {
        error = e.transferError();
    } catch (const std::exception& e) {
        error.emplace(kUnknown,
                      std::string("Unexpected error: ") + e.what());
    } catch (...) {
        error.emplace(kUnknown, "An unknown error occurred.");
    }
    // A throw after body() has returned can leave these fields filled, so they are reset to keep
    // success data out of a failed result.
    result.ok = false;
    result.remotePath.clear();
    result.bytes = 0;
    result.finishedAt = nowIso8601();
    // Copied first because error is moved from on the next line.
    const std::string message = error->message;
    result.error = std::move(error);
    reportProgress(progress, static_cast<int>(TransferPhase::failed), message, -1.0, 0, 0);
    return result;
}

std::vector<std::string> addNetworkHints() {
    return {"The device must show the File Transfer screen and be on the same network as this computer."};
}

const uint32_t* crc32Table() {
    static uint32_t table[256];
    static std::once_flag once;
    std::call_once(once, [] {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            // Each round handles one bit of the reflected polynomial division: n = 128 shifts down
            // to 1 in seven rounds, and the eighth gives 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
            table[n] = c;
        }
    });
    return table;
}

uint32_t crc32(std::string_view bytes) {
    const uint32_t* table = crc32Table();
    // Starting from all ones and inverting at the end are both part of this CRC; empty input gives
    // 0.
    uint32_t value = 0xFFFFFFFFu;
    for (unsigned char b : bytes) value = (value >> 8) ^ table[(value ^ b) & 0xFFu];
    return value ^ 0xFFFFFFFFu;
}

// Concurrent first callers wait in call_once until the initialisation has finished, so none goes
// on to use libcurl too early.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A reader that closes its socket must not kill the process: writes report EPIPE instead.
        ::signal(SIGPIPE, SIG_IGN);
        curl_global_init(CURL_GLOBAL_ALL);
    });
}

}  // namespace qb::net::detail
