#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/transport.h"

namespace qb::net {

// "network", "not-found", "auth", "exists", "unsupported", "cancelled", "device";
// "unknown" for any other value.
std::string errorKindKey(int kind);

}  // namespace qb::net

namespace qb::net::detail {

// The error kinds and transfer phases as the int values NetError and reportProgress take.
inline constexpr int kNetwork = static_cast<int>(TransferErrorKind::network);
inline constexpr int kNotFound = static_cast<int>(TransferErrorKind::notFound);
inline constexpr int kAuth = static_cast<int>(TransferErrorKind::auth);
inline constexpr int kExists = static_cast<int>(TransferErrorKind::exists);
inline constexpr int kUnsupported = static_cast<int>(TransferErrorKind::unsupported);
inline constexpr int kCancelled = static_cast<int>(TransferErrorKind::cancelled);
inline constexpr int kDevice = static_cast<int>(TransferErrorKind::device);
inline constexpr int kUnknown = static_cast<int>(TransferErrorKind::unknown);
inline constexpr int kConnecting = static_cast<int>(TransferPhase::connecting);
inline constexpr int kUploading = static_cast<int>(TransferPhase::uploading);
inline constexpr int kVerifying = static_cast<int>(TransferPhase::verifying);

// The error thrown inside the transports and by the request layer.
class NetError : public std::exception {
public:
    NetError(int kind, std::string message, FailureCause cause = FailureCause::unspecified)
        : kind(kind), message(std::move(message)), cause(cause) {}
    const char* what() const noexcept override { return message.c_str(); }
    TransferError transferError() const { return TransferError(kind, message, cause); }

    int kind;
    std::string message;
    FailureCause cause;
};

// {cancelled, "The transfer was cancelled."}
NetError cancelledError();

// True when the flag is present and set.
bool isCancelled(const CancelFlag* cancel);

// Sleeps ms milliseconds in 5 ms steps; throws cancelledError() as soon as the flag is set.
void waitOrCancel(int ms, const CancelFlag* cancel);

// Calls progress (when set) with {phase, fraction, done, total, message}; swallows its exceptions.
void reportProgress(const ProgressCallback& progress, int phase, const std::string& message,
                    double fraction, uint64_t done, uint64_t total);

// Runs body (which returns the remote path) and turns its outcome into a result, with the
// time stamps and the final complete or failed report. Never throws.
TransferResult runTransfer(const OutputFile& file, const ProgressCallback& progress,
                           const std::function<std::string()>& body);

// Runs check (which returns the info text) and turns its outcome into a probe result with
// the time it took; a NetError becomes the result's error, other exceptions pass.
ProbeResult timedProbe(const std::function<std::string()>& check);

// The advice line every network transport starts its hints with.
std::vector<std::string> addNetworkHints();

// CRC-32 of IEEE 802.3 / zlib.
const uint32_t* crc32Table();
uint32_t crc32(std::string_view bytes);

// libcurl's global initialisation, once per process.
void initCurlOnce();

}  // namespace qb::net::detail
