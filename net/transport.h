#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/settings.h"

namespace qb {

namespace net {

// The largest file handed to a transport: as large as a request the helper server takes.
inline constexpr std::uint64_t kMaxSendFileBytes = 200ull << 20;

// The outcome of a connection check that sends no book.
struct ProbeResult {
    bool ok = false;
    int32_t latencyMs = -1;
    std::string info;  // compact JSON text of what the check learned
    std::optional<TransferError> error;
};

}  // namespace net

// Receives the progress of a transfer on the sending thread; may be empty.
using ProgressCallback = std::function<void(const TransferProgress&)>;

// The cancel flag of a transfer: set by another thread, only read by the transfer.
// A null pointer means the transfer cannot be cancelled.
using CancelFlag = std::atomic<bool>;

// One way of getting a file onto a reader. Implementations hold no state, so one
// object serves any number of concurrent calls.
class Transport {
public:
    virtual ~Transport() = default;
    virtual int methodIndex() const = 0;
    virtual bool isAvailable() const = 0;
    virtual std::vector<std::string> hints() const = 0;
    virtual net::ProbeResult probe(const DeviceProfile& profile) = 0;
    // Never throws a transfer error: every failure ends in the result.
    virtual TransferResult send(const DeviceProfile& profile, const OutputFile& file,
                                const ProgressCallback& progress, const CancelFlag* cancel) = 0;
};

}  // namespace qb
