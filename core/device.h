#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/article.h"
#include "core/settings.h"

namespace qb {

// The multicast-DNS host name of a CrossPoint reader: the default host of a profile and the
// name that discovery resolves.
inline constexpr const char* kReaderMdnsHost = "crosspoint.local";
// The example of a drive root that every text about the folder method shows.
inline constexpr const char* kReaderDriveExample = "/media/USER/READER";

// The default folder on a reader that books are written to.
inline constexpr const char* kDefaultTargetFolder = "/Books/Quillbeam/";

// The firmware of a reader.
enum class DeviceKind : std::int32_t {
    crosspoint = 0,
    ostrel = 1,
    other = 2,
};

// How a file reaches the reader; also the method index of its transport.
enum class TransportMethod : std::int32_t {
    webdav = 0,
    crosspointHttp = 1,  // "crosspoint-http"
    crosspointWs = 2,    // "crosspoint-ws"
    folder = 3,
    ble = 4,
};

// Phase reported in transfer progress.
enum class TransferPhase : std::int32_t {
    idle = 0,
    connecting = 1,
    uploading = 2,
    verifying = 3,
    complete = 4,
    failed = 5,
};

// Why a transfer failed.
enum class TransferErrorKind : std::int32_t {
    network = 0,
    notFound = 1,  // "not-found"
    auth = 2,
    exists = 3,
    unsupported = 4,
    cancelled = 5,
    device = 6,
    unknown = 7,
};

// A reader that books are sent to.
struct DeviceProfile {
    std::string id;
    std::string name;
    DeviceKind firmware = DeviceKind::crosspoint;
    std::string host = kReaderMdnsHost;
    std::int32_t port = 80;
    TransportMethod method = TransportMethod::crosspointHttp;
    std::string targetFolder = kDefaultTargetFolder;
    std::string username;
    std::string password;
    OutputFormat defaultFormat = OutputFormat::epub;
    std::string lastConnectedAt;
    std::string notes;
    std::string createdAt;
    std::string updatedAt;
};

// Progress of a running transfer; fraction is -1 when there is no total.
struct TransferProgress {
    TransferPhase phase = TransferPhase::idle;
    double fraction = -1.0;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string message;
};

// What lies behind a failure where the transfer knows more than its kind tells.
enum class FailureCause : std::int32_t {
    unspecified = 0,
    unresolved = 1,         // the host name is not known
    timedOut = 2,           // the device did not answer in time
    notReader = 3,          // something answered, but not a CrossPoint reader
    folderMissing = 4,      // the drive folder is not there
    folderNotWritable = 5,  // the drive folder cannot be written
};

// A transfer failure: a TransferErrorKind value and a sentence for the user.
// Also thrown by the folder operations on a reader.
struct TransferError {
    TransferError(int kind, const std::string& message, FailureCause cause = FailureCause::unspecified)
        : kind(kind), message(message), cause(cause) {}

    std::int32_t kind;
    std::string message;
    FailureCause cause;
};

// The outcome of one send; error is set exactly when ok is false.
struct TransferResult {
    bool ok = false;
    std::string remotePath;
    std::uint64_t bytes = 0;
    std::string startedAt;
    std::string finishedAt;
    std::optional<TransferError> error;
};

// One stored send attempt (or local export).
struct TransferRecord {
    std::string id;
    std::string articleId;
    std::string deviceId;
    std::string deviceName;
    TransportMethod method = TransportMethod::webdav;
    OutputFormat format = OutputFormat::epub;
    std::string fileName;
    std::uint64_t bytes = 0;
    bool ok = false;
    std::string error;
    std::string at;
};

// One article saved in the library, with its transfer history.
struct LibraryEntry {
    Article article;
    std::string fileName;
    OutputFormat lastFormat = OutputFormat::epub;
    std::vector<TransferRecord> transfers;
    std::string savedAt;
    std::string updatedAt;
};

// "crosspoint", "ostrel" or "other"; "crosspoint" for any other value.
std::string deviceKindName(DeviceKind kind);
std::optional<DeviceKind> parseDeviceKind(const std::string& key);

// "webdav", "crosspoint-http", "crosspoint-ws", "folder" or "ble"; "webdav" for any other value.
std::string transportMethodName(TransportMethod method);
// The five keys, then the aliases "http" (crosspoint-http) and "usb" (folder).
std::optional<TransportMethod> parseTransportMethod(const std::string& key);

// The phase's key; "idle" for any value outside 1 to 5.
std::string transferPhaseName(TransferPhase phase);

}  // namespace qb
