#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace qb::extract {

// The outcome of one HTTP GET. A failure is a value: ok is false and error holds a
// sentence for the user.
struct HttpResult {
    bool ok = false;              // transfer completed with a 2xx status
    std::int32_t status = 0;      // final HTTP status; 0 when no response arrived
    std::string body;             // response bytes; kept for non-2xx answers
    std::string effectiveUrl;     // URL of the last request after redirects
    std::string contentType;      // Content-Type of the final response
    std::string error;            // empty when ok
};

// The largest page body a fetch takes (64 MiB); pages read from files are held to it too.
inline constexpr std::uint64_t kMaxPageBytes = 64ull * 1024 * 1024;

// A cancellation test: returns true once the caller wants the work to stop.
using CancelTest = std::function<bool()>;

// Counts the body of one transfer against a bound of the caller's while it arrives. A false
// answer stops the transfer at once, and refusal() becomes the result's error.
class BodyMeter {
public:
    virtual ~BodyMeter() = default;
    virtual bool unpacked(std::uint64_t bytes) = 0;  // more body bytes, as decoded
    // More body bytes off the network, as sent; ofAnswer: of the answer that the transfer hands
    // on, not of a redirect it followed.
    virtual bool fetched(std::uint64_t bytes, bool ofAnswer) = 0;
    virtual void heard() {}  // a line of a response head came
    virtual std::string refusal() const = 0;
};

// httpFetch's time-out for a transfer that its cancellation test alone may end.
inline constexpr int kNoTransferTimeLimit = std::numeric_limits<int>::max();

// One GET over libcurl: at most 10 redirects, 5 s to connect, timeoutSeconds in all
// (20 when below 1, none at kNoTransferTimeLimit), at most 64 MiB of body counted as it is
// unpacked. cancel may be null.
// retryAfter, when not null, receives the last Retry-After header seen. meter, when not null,
// sees the body's bytes as they arrive. Throws only on resource exhaustion and when the
// cancellation test throws (its exception, once the transfer has stopped).
HttpResult httpFetch(const std::string& url, const CancelTest* cancel, int timeoutSeconds,
                     const char* accept, bool useNativeCa, std::string* retryAfter, BodyMeter* meter = nullptr);

// An HTML page. When the server names a charset the page does not declare itself, a
// meta element declaring it is put in front of the body. Never throws.
HttpResult fetchPage(const std::string& url, const CancelTest* cancel, int timeoutSeconds);

// The body of an answer that is read as plain text or Markdown rather than as a page, decoded
// to UTF-8 from the charset the Content-Type names (UTF-16 in the order fetchPage reads it;
// bytes that are valid UTF-8 holding non-ASCII text stay as they are). A body that starts with
// a byte-order mark, or whose charset is unnamed, UTF-8 or unknown to the system, is left as
// it came. Never puts anything in front of the text.
void decodeTextBody(HttpResult& answer);

// A JSON API request, retried up to three times on 429 and 503, waiting as Retry-After
// says (at most 60 s) or 2, 4 and 8 s. onWait, when set, is told each wait in seconds
// before it begins. Never throws.
HttpResult httpGetJson(const std::string& url, const CancelTest* cancel, int timeoutSeconds,
                       const std::function<void(int)>& onWait);

inline constexpr const char* kPageAccept = "text/html,application/xhtml+xml;q=0.9,*/*;q=0.5";
inline constexpr const char* kJsonAccept = "application/json,text/html;q=0.9,*/*;q=0.5";
inline constexpr const char* kImageAccept =
    "image/avif,image/webp,image/png,image/jpeg,image/*;q=0.8,*/*;q=0.5";

}  // namespace qb::extract

namespace qb::extract::detail {

// Limits and clock of the GET layer. The defaults are the real ones; tests shrink them
// so that time-outs, retry waits and size limits can be exercised quickly.
struct HttpTuning {
    std::uint64_t maxBodyBytes = kMaxPageBytes;
    // Length of one second in the connect and transfer time-outs (messages still count
    // in seconds).
    std::chrono::milliseconds timeoutSecond{1000};
    // Length of one second in httpGetJson's retry waits (onWait still counts in seconds).
    std::chrono::milliseconds waitSecond{1000};
};

HttpTuning httpTuning();
void setHttpTuning(const HttpTuning& tuning);

// Sets the tuning for its lifetime and restores the previous one afterwards.
class ScopedHttpTuning {
public:
    explicit ScopedHttpTuning(const HttpTuning& tuning) : saved_(httpTuning()) { setHttpTuning(tuning); }
    ~ScopedHttpTuning() { setHttpTuning(saved_); }
    ScopedHttpTuning(const ScopedHttpTuning&) = delete;
    ScopedHttpTuning& operator=(const ScopedHttpTuning&) = delete;

private:
    HttpTuning saved_;
};

// The wait in seconds that a Retry-After value asks for (0 to 60), or fallback when the
// value is empty or cannot be read. now is the current time in seconds since the epoch.
int retryAfterSeconds(const std::string& value, int fallback, std::int64_t now);

// fetchPage's charset fix, applied to a successful page result: the server's charset as a
// meta declaration in front of an HTML page that declares none, or for UTF-16 the byte-order
// mark of its order.
void addCharsetPrefix(HttpResult& page);

}  // namespace qb::extract::detail
