#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/helpers.h"
#include "net/transfer.h"

namespace qb::net::detail {

// The reader's multicast-DNS host name (the default host of a CrossPoint profile).
std::string readerHostName();

// Replies of a reader are small; anything beyond this is not a reader talking.
inline constexpr std::size_t kMaxReplyBytes = 16u << 20;

// One request to a reader.
struct HttpRequest {
    std::string method = "GET";
    std::string url;                   // the whole URL, already encoded
    std::vector<std::string> headers;  // whole header lines, sent in order
    std::string username;              // basic authentication only when not empty
    std::string password;
    const std::string* body = nullptr;  // not owned; must outlive the call
    bool streamBody = false;            // send body as a streamed upload
    const std::string* multipartData = nullptr;  // sent as the one part "file"; not owned
    std::string fileName;
    std::string mimeType;  // empty means application/octet-stream
    // <= 0 (uploads): abort below 1 byte/s for 60 s, and after uploadLimitMs of the body's size
    int32_t timeoutSec = 15;
    const CancelFlag* cancel = nullptr;
    std::function<void(uint64_t sent, uint64_t total)> onUploadProgress;
    std::size_t maxReplyBytes = kMaxReplyBytes;  // a longer reply body throws ReplyTooLarge
};

// {device, "The device sent a reply that is too large."}: the reply passed maxReplyBytes.
class ReplyTooLarge : public NetError {
public:
    ReplyTooLarge() : NetError(kDevice, "The device sent a reply that is too large.") {}
};

struct HttpResponse {
    int32_t status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // lower-case name -> trimmed value
};

// Performs one request. Any HTTP status is returned; failures below HTTP and
// cancellation throw NetError. host names the device in error messages.
HttpResponse httpRequest(const HttpRequest& request, const std::string& host);

// How far a failed request got before it failed.
enum class RequestReach {
    none,       // no connection was made
    connected,  // connected, but no reply began
    answered,   // the reply's status line arrived
};

// The error for a libcurl result code other than success and cancellation; text is
// libcurl's error text.
NetError curlResultError(int code, const std::string& text, const std::string& host,
                         RequestReach reach = RequestReach::none);

// The error for a status the caller does not accept. what names the step
// ("The upload"); body adds a detail except for 401 and 403.
NetError httpStatusError(int status, const std::string& what, const std::string& body);

// {network, "Could not reach HOST. Make sure ..."}
NetError unreachableError(const std::string& host);

// The value stored under exactly name, or "".
std::string headerValue(const HttpResponse& response, const std::string& name);

// "http://" + host + ":" + port, without a trailing "/".
std::string baseUrl(const DeviceProfile& device);

// Every byte but letters, digits and -_.~!*'() as %XX.
std::string percentEncode(const std::string& text);

// key=value pairs, percent-encoded, joined by "&".
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs);

// Segments split at "/" and "\", trimmed; empty, "." and ".." dropped.
std::vector<std::string> splitPath(const std::string& path);

// "/a/b/" form of a folder; "/" for no segments.
std::string normalizeFolder(const std::string& path);

// normalizeFolder without its final "/" (the root stays "/").
std::string folderWithoutSlash(const std::string& path);

// normalizeFolder(folder) + fileName.
std::string remoteFilePath(const std::string& folder, const std::string& fileName);

// Each "/"-separated segment percent-encoded; a final "/" kept; "/" for no segments.
std::string encodePath(const std::string& path);

}  // namespace qb::net::detail
