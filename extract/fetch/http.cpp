/*
 * Runs one blocking GET over libcurl and turns its outcome into an HttpResult with a sentence for
 * the user. httpFetch shares a Transfer on its stack with three callbacks: bodySink collects the
 * decoded body, cancelProbe counts network bytes and asks for cancellation, and headerWatcher
 * reads the head lines. A callback can stop libcurl only through its return value, so it leaves
 * the reason in the Transfer. httpFetch reads those reasons after the transfer, before it
 * interprets libcurl's own code.
 */
#include "extract/fetch/http.h"

#include "core/helpers.h"
#include "extract/fetch/curl_handles.h"
#include "extract/fetch/url.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>

namespace qb::extract {
namespace detail {
namespace {

// The process-wide tuning, starting from HttpTuning's defaults. Durations are held as millisecond
// counts, which httpTuning turns back into chrono values.
std::atomic<std::uint64_t> gMaxBodyBytes{HttpTuning{}.maxBodyBytes};
std::atomic<std::int64_t> gTimeoutSecondMs{HttpTuning{}.timeoutSecond.count()};
std::atomic<std::int64_t> gWaitSecondMs{HttpTuning{}.waitSecond.count()};

// Everything the callbacks of one transfer share; lives on httpFetch's stack.
struct Transfer {
    std::string body;
    const CancelTest* cancel = nullptr;
    std::string* retryAfter = nullptr;
    BodyMeter* meter = nullptr;
    std::uint64_t maxBody = 0;
    std::uint64_t wireSeen = 0;  // body bytes off the network the meter has been told of
    bool answering = false;      // the answer's body has begun: libcurl hands on no redirect's
    bool tooLarge = false;
    bool refused = false;  // the meter stopped the transfer
    std::exception_ptr cancelFailure;  // thrown by the cancellation test; rethrown after the transfer
};

size_t bodySink(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Checked before the append, so the body never grows past maxBody; one of exactly that size
    // passes. Returning 0 for a chunk that holds bytes makes libcurl end with CURLE_WRITE_ERROR,
    // and tooLarge or refused tells the causes apart.
    if (t->body.size() + static_cast<std::uint64_t>(n) > t->maxBody) {
        t->tooLarge = true;
        return 0;
    }
    t->answering = true;
    if (t->meter != nullptr && !t->meter->unpacked(n)) {
        t->refused = true;
        return 0;
    }
    t->body.append(data, n);
    return n;
}

// Tells the meter of the body bytes received since its last call; libcurl counts them as
// sent, before decoding, and from 0 again for each request of a redirect chain.
bool meterWire(Transfer& t, curl_off_t received) {
    if (t.meter == nullptr || received < 0) return true;
    const auto now = static_cast<std::uint64_t>(received);
    // A smaller count means a new request has begun. After 500 bytes of a redirect's body, a count
    // of 120 reports 120 more; without the reset the unsigned subtraction would wrap round.
    if (now < t.wireSeen) t.wireSeen = 0;
    if (now == t.wireSeen) return true;
    const std::uint64_t more = now - t.wireSeen;
    t.wireSeen = now;
    if (t.meter->fetched(more, t.answering)) return true;
    t.refused = true;
    return false;
}

// libcurl calls this also while no data moves, so a silent site can still be cancelled. A return
// other than 0 ends the transfer with CURLE_ABORTED_BY_CALLBACK. The meter comes first, so its
// refusal wins over a cancellation noticed in the same call.
int cancelProbe(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    try {
        if (!meterWire(*t, received)) return 1;
        return (t->cancel && *t->cancel && (*t->cancel)()) ? 1 : 0;
    } catch (...) {
        // Nothing may unwind through libcurl: stop the transfer and rethrow afterwards.
        t->cancelFailure = std::current_exception();
        return 1;
    }
}

size_t headerWatcher(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->meter != nullptr) t->meter->heard();
    // "retry-after:" has 12 characters, so a shorter line cannot match. The data carries no
    // terminating zero, which is why the line is built from its length. A later header overwrites
    // an earlier one, also across redirects.
    if (t->retryAfter && n > 12) {
        std::string line(data, n);
        if (qb::toLowerAscii(line.substr(0, 12)) == "retry-after:") *t->retryAfter = qb::trim(line.substr(12));
    }
    return n;
}

constexpr int kConnectSeconds = 5;

#ifdef _WIN32
// On Windows libcurl can be told to use the system's certificate store, so a certificate failure
// is worth a second attempt.
constexpr bool kNativeCaRetry = true;
#else
// The system CA bundle already is the native store here: a second attempt cannot differ.
constexpr bool kNativeCaRetry = false;
#endif

std::string statusError(long status) {
    std::string text = "The site answered with HTTP " + std::to_string(status) + ".";
    if (status == 401 || status == 403) text += " The page can need a login, or it blocks automatic reading.";
    else if (status == 404 || status == 410) text += " Check the address.";
    else if (status == 429) text += " You sent too many requests. Wait, then try again.";
    return text;
}

// A server that answered a TLS greeting with bytes that are no TLS: most often plain HTTP.
bool answeredWithoutTls(CURLcode code, const char* error) {
    // The phrase is OpenSSL's wording. Where another TLS library words it differently, this is
    // false and the general message is used.
    return code == CURLE_SSL_CONNECT_ERROR && std::strstr(error, "wrong version number") != nullptr;
}

// The sentence for an https address whose server does not speak HTTPS, with the http address
// to try; "" for any other address.
std::string noHttpsError(const std::string& url) {
    std::optional<ParsedUrl> parts = parseUrl(url);
    if (!parts || parts->scheme != "https") return {};
    parts->scheme = "http";
    // A fragment is never sent to a server, so the suggestion goes without it; a port in the
    // address is kept.
    parts->hasFragment = false;
    const std::string host = parts->host + (parts->port.empty() ? "" : ":" + parts->port);
    return "The server at " + host + " does not speak HTTPS; try " + formatUrl(*parts) + ".";
}

}  // namespace

HttpTuning httpTuning() {
    HttpTuning t;
    t.maxBodyBytes = gMaxBodyBytes.load();
    t.timeoutSecond = std::chrono::milliseconds(gTimeoutSecondMs.load());
    t.waitSecond = std::chrono::milliseconds(gWaitSecondMs.load());
    return t;
}

void setHttpTuning(const HttpTuning& tuning) {
    gMaxBodyBytes.store(tuning.maxBodyBytes);
    // At least 1 ms, because libcurl takes a time-out of 0 as "no limit" for the transfer and as
    // its own default for connecting. A retry wait may be 0.
    gTimeoutSecondMs.store(std::max<std::int64_t>(tuning.timeoutSecond.count(), 1));
    gWaitSecondMs.store(std::max<std::int64_t>(tuning.waitSecond.count(), 0));
}

void ensureCurlStarted() {
    static std::once_flag once;
    // Fetches that start at the same moment on several threads wait here until the one
    // initialisation is done.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

}  // namespace detail

HttpResult httpFetch(const std::string& url, const CancelTest* cancel, int timeoutSeconds,
                     const char* accept, bool useNativeCa, std::string* retryAfter, BodyMeter* meter) {
    detail::ensureCurlStarted();

    HttpResult result;
    detail::CurlEasy curl(curl_easy_init());
    if (!curl) {
        result.error = "The network library did not start.";
        return result;
    }

    detail::CurlHeaders headers;
    headers.append(std::string("Accept: ") + (accept ? accept : "*/*"));
    headers.append("Accept-Language: en;q=0.9, *;q=0.5");

    const detail::HttpTuning tuning = detail::httpTuning();
    // Without a limit in all, a time-out can only be the connection's.
    const int limit = timeoutSeconds == kNoTransferTimeLimit ? detail::kConnectSeconds
                      : timeoutSeconds >= 1                  ? timeoutSeconds
                                                             : 20;
    const bool limited = timeoutSeconds != kNoTransferTimeLimit;
    // A limit of 20 gives 20 * 1000 = 20000 ms by default. With timeoutSecond tuned to 10 ms it
    // gives 200 ms, while the messages still say 20 seconds.
    const long secondMs = static_cast<long>(tuning.timeoutSecond.count());

    detail::Transfer transfer;
    transfer.cancel = cancel;
    transfer.retryAfter = retryAfter;
    transfer.meter = meter;
    transfer.maxBody = tuning.maxBodyBytes;

    char errorBuffer[CURL_ERROR_SIZE + 1];
    // Zeroed so that an empty first character later means libcurl wrote no message of its own.
    std::memset(errorBuffer, 0, sizeof errorBuffer);

    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(detail::kConnectSeconds) * secondMs);
    // 0 switches the overall limit off; the connect time-out above still applies.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limited ? static_cast<long>(limit) * secondMs : 0L);
    // Makes libcurl decode compressed bodies, so bodySink limits the unpacked size while
    // cancelProbe sees the size as sent.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_USERAGENT, "QuillbeamVoduzi/0.1");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // Keeps libcurl from using signals for its time-outs, which would be unsafe with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are held to the same schemes as the first address, so a site cannot lead the fetch
    // to another protocol.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &detail::bodySink);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &detail::cancelProbe);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    // Progress calls are off by default; without this line cancelProbe would never run, and
    // neither cancellation nor wire metering would work.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &detail::headerWatcher);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    if (useNativeCa) curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));

    const CURLcode code = curl_easy_perform(h);

    long status = 0;
    // The status is read even after a failed transfer: one other than 0 tells the messages below
    // that the site did answer.
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
    result.status = static_cast<std::int32_t>(status);
    char* effective = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        result.effectiveUrl = effective;
    if (result.effectiveUrl.empty()) result.effectiveUrl = url;
    char* type = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) result.contentType = type;

    // Must come after the getinfo calls, as the strings they return belong to the handle and are
    // copied above. Closing it here also matters because libcurl holds pointers to headers,
    // transfer and errorBuffer, which are declared after curl and would otherwise be destroyed
    // before it.
    curl.reset();
    if (transfer.cancelFailure) std::rethrow_exception(transfer.cancelFailure);
    // Comes before the look at code: a refusal shows there only as a write error or an abort, and
    // the latter would read "Cancelled." A refusal is recorded only when there is a meter, so the
    // pointer is not null here.
    if (transfer.refused) {
        result.error = meter->refusal();
        return result;
    }

    if (code != CURLE_OK) {
        switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            result.error = "Only http and https addresses are supported.";
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
            result.error = "The host name cannot be found. Check the address and your connection.";
            break;
        case CURLE_COULDNT_CONNECT:
            result.error = "The connection to the site failed.";
            break;
        case CURLE_OPERATION_TIMEDOUT:
            result.error = status != 0 ? "The site answered, but the page did not arrive in full within " +
                                             std::to_string(limit) + " seconds."
                                       : "The site did not answer in " + std::to_string(limit) + " seconds.";
            break;
        case CURLE_ABORTED_BY_CALLBACK:
            result.error = "Cancelled.";
            break;
        case CURLE_TOO_MANY_REDIRECTS:
            result.error = "The site sent too many redirects.";
            break;
        default:
            break;
        }
        if (code == CURLE_WRITE_ERROR && transfer.tooLarge) result.error = "The page is too large (more than 64 MiB).";
        // Uses the effective address, since a redirect may have led to the server without HTTPS.
        // If noHttpsError returns nothing, the general message below fills the gap.
        if (detail::answeredWithoutTls(code, errorBuffer)) result.error = detail::noHttpsError(result.effectiveUrl);
        const bool certificate = code == CURLE_SSL_CERTPROBLEM || code == CURLE_PEER_FAILED_VERIFICATION ||
                                 code == CURLE_SSL_CACERT_BADFILE;
        // The second attempt passes true for useNativeCa, so there is never a third. It starts
        // with a fresh Transfer and a full time limit, but reports to the same meter.
        if (certificate && !useNativeCa && detail::kNativeCaRetry)
            return httpFetch(url, cancel, timeoutSeconds, accept, true, retryAfter, meter);
        if (result.error.empty())
            result.error = std::string(status != 0 ? "The site answered, but its reply could not be read: "
                                                   : "The request failed: ") +
                           (errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
        return result;
    }

    // Reached only by a completed transfer, so a body cut short is never handed on, while the body
    // of an error status is.
    result.body = std::move(transfer.body);
    if (qb::is2xx(status)) {
        result.ok = true;
    } else {
        result.error = detail::statusError(status);
    }
    return result;
}

}  // namespace qb::extract
