/*
 * Performs one HTTP request with libcurl and turns its outcome into a response or a typed error,
 * and supplies the URL and path helpers that go with it. A request passes through option setup,
 * one of several ways to send a body, and a polling loop; callbacks share a context on the
 * caller's stack to feed the upload and collect the reply. Bodies are read straight from the
 * caller's memory, which must stay unchanged until the call returns. An HTTP error status is a
 * normal result here, and httpStatusError words it for callers that reject it.
 */
#include "net/reader_http.h"

#include <curl/curl.h>

#include <memory>

#include "core/helpers.h"
#include "net/device_text.h"
#include "net/upload_limit.h"

namespace qb::net::detail {

namespace {

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Static, so that a ByteSource for a request without a body still points at a live string.
const std::string& emptyBytes() {
    static const std::string empty;
    return empty;
}

// Reads bytes of a caller-owned buffer without copying them.
struct ByteSource {
    const std::string* data;
    std::size_t offset = 0;
};

// The argument given to the write, read, header and progress callbacks. It refers to the request
// and the response rather than holding them, so both must outlive the transfer.
struct CurlContext {
    const HttpRequest& request;
    HttpResponse& response;
    ByteSource upload;
    bool replyTooLarge = false;
};

// Returns 0 once everything is handed out, which libcurl takes as the end of the data. Ten bytes
// read with room for four come as 4, 4, 2 and then 0.
size_t readFrom(ByteSource& src, char* buffer, size_t room) {
    const std::size_t left = src.data->size() - src.offset;
    const std::size_t n = room < left ? room : left;
    if (n > 0) src.data->copy(buffer, n, src.offset);
    src.offset += n;
    return n;
}

size_t onMimeRead(char* buffer, size_t size, size_t count, void* arg) {
    return readFrom(*static_cast<ByteSource*>(arg), buffer, size * count);
}

// libcurl rewinds through this when it has to send the part again, for instance on a fresh
// connection. An offset equal to the size is accepted and makes the next read return 0.
int onMimeSeek(void* arg, curl_off_t offset, int origin) {
    auto& src = *static_cast<ByteSource*>(arg);
    if (origin != SEEK_SET || offset < 0 || static_cast<uint64_t>(offset) > src.data->size())
        return CURL_SEEKFUNC_CANTSEEK;
    src.offset = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

// The bytes a request sends: its body and its form's part.
uint64_t uploadBytes(const HttpRequest& request) {
    return (request.body ? request.body->size() : 0) + (request.multipartData ? request.multipartData->size() : 0);
}

}  // namespace

size_t onCurlWrite(char* data, size_t size, size_t count, void* arg) {
    auto& ctx = *static_cast<CurlContext*>(arg);
    const size_t n = size * count;
    // Tested before appending, so the body never grows past the limit: with a limit of 100 and 90
    // bytes held, 10 more are taken and 11 are refused. Returning less than n makes libcurl fail
    // the transfer, and the flag lets httpRequest tell this from other write errors.
    if (ctx.response.body.size() + n > ctx.request.maxReplyBytes) {
        ctx.replyTooLarge = true;
        return 0;
    }
    ctx.response.body.append(data, n);
    return n;
}

size_t onCurlRead(char* buffer, size_t size, size_t count, void* arg) {
    return readFrom(static_cast<CurlContext*>(arg)->upload, buffer, size * count);
}

size_t onCurlHeader(char* data, size_t size, size_t count, void* arg) {
    auto& ctx = *static_cast<CurlContext*>(arg);
    const size_t n = size * count;
    const std::string line(data, n);
    // libcurl also passes the status lines here. Each one starts a new header block, so fields of
    // an interim reply such as 100 Continue do not mix with those of the final one.
    if (line.rfind("HTTP/", 0) == 0) ctx.response.headers.clear();
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        // Names are stored in lower case because HTTP ignores their case. The split is at the
        // first colon, so a value may contain more of them, and a repeated field keeps its last
        // value.
        const std::string name = toLowerAscii(trim(line.substr(0, colon)));
        ctx.response.headers[name] = trim(line.substr(colon + 1));
    }
    return n;
}

int onCurlProgress(void* arg, curl_off_t /*dlTotal*/, curl_off_t /*dlNow*/, curl_off_t ulTotal,
                   curl_off_t ulNow) {
    auto& ctx = *static_cast<CurlContext*>(arg);
    // A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which httpRequest
    // reports as cancelled.
    if (isCancelled(ctx.request.cancel)) return 1;
    // The total is 0 while there is no upload or its size is not known yet; leaving those calls
    // out spares the listener a division by zero.
    if (ctx.request.onUploadProgress && ulTotal > 0)
        ctx.request.onUploadProgress(static_cast<uint64_t>(ulNow), static_cast<uint64_t>(ulTotal));
    return 0;
}

std::string readerHostName() { return kReaderMdnsHost; }

HttpResponse httpRequest(const HttpRequest& request, const std::string& host) {
    initCurlOnce();
    // A request cancelled beforehand opens no connection.
    if (isCancelled(request.cancel)) throw cancelledError();

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) throw NetError(kUnknown, "Could not start libcurl.");
    CURL* h = easy.get();

    HttpResponse response;
    CurlContext ctx{request, response, ByteSource{request.body ? request.body : &emptyBytes()}};

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, "QuillbeamVoduzi/0.1");
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 5L);
    // A given timeout bounds the whole request. Without one, a transfer that stays below 1 byte
    // per second for 60 seconds is given up, so a long upload may go on as long as it moves.
    if (request.timeoutSec > 0) {
        curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(request.timeoutSec));
    } else {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
        // A trickle keeps the low-speed rule content: the size of the upload bounds it.
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(uploadLimitMs(uploadBytes(request))));
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onCurlWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onCurlHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ctx);
    // Progress calls are off by default in libcurl; without this line onCurlProgress would not
    // run.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onCurlProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
    // Bypasses a proxy for every host, including one set through environment variables, since a
    // proxy may have no route to a reader on the local network.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    // With an empty username no credentials are sent, and the password is ignored.
    if (!request.username.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERNAME, request.username.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, request.password.c_str());
    }

    // The name without a value removes the Expect header that libcurl may add to larger uploads,
    // after which it would pause for a 100 Continue that a simple device may not send.
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Expect:"));
    // Appending to a present list keeps its head; a failed append leaves it unchanged.
    for (const auto& line : request.headers) curl_slist_append(headers.get(), line.c_str());

    std::unique_ptr<curl_mime, MimeDeleter> mime;
    ByteSource partSource{request.multipartData ? request.multipartData : &emptyBytes()};
    // The first matching branch wins: HEAD ignores any body, a streamed body goes before a form,
    // and a form before a plain body. libcurl picks PUT for an upload and POST for post fields by
    // itself, so a custom method is set just where the request names another, such as PROPFIND
    // with a body.
    if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.streamBody) {
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, onCurlRead);
        curl_easy_setopt(h, CURLOPT_READDATA, &ctx);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(ctx.upload.data->size()));
        if (request.method != "PUT") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.multipartData) {
        mime.reset(curl_mime_init(h));
        if (!mime) throw NetError(kUnknown, "Could not start libcurl.");
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, "file");
        // Streamed from the caller's bytes: no copy of the file is made.
        curl_mime_data_cb(part, static_cast<curl_off_t>(partSource.data->size()), onMimeRead, onMimeSeek,
                          nullptr, &partSource);
        curl_mime_filename(part, request.fileName.c_str());
        curl_mime_type(part, request.mimeType.empty() ? "application/octet-stream" : request.mimeType.c_str());
        curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    } else if (request.body) {
        // libcurl does not copy the post fields. The explicit size lets the body hold NUL bytes,
        // as libcurl would otherwise measure it with strlen.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);

    // Driven through a multi handle so that a set cancel flag is seen within ~50 ms,
    // also while the device is not reading or not answering.
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi) throw NetError(kUnknown, "Could not start libcurl.");
    curl_multi_add_handle(multi.get(), h);
    CURLcode code = CURLE_OK;
    bool finished = false;
    bool cancelled = false;
    // Each round moves the transfer on, collects a finished result, looks at the cancel flag and
    // then sleeps for at most 50 ms or until the socket is active. The result is checked before
    // the flag, so a request that completes in the same round counts as completed.
    while (!finished) {
        int running = 0;
        const CURLMcode mc = curl_multi_perform(multi.get(), &running);
        if (mc != CURLM_OK) {
            // A failing multi handle leaves no result for the transfer itself; this code merely
            // sends the flow down the error path below.
            code = CURLE_SEND_ERROR;
            break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
                code = msg->data.result;
                finished = true;
            }
        }
        if (finished) break;
        if (isCancelled(request.cancel)) {
            cancelled = true;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int32_t>(status);
    curl_multi_remove_handle(multi.get(), h);

    // The order matters. Cancelling comes first, and an oversized reply must be recognized before
    // the general error, where its write failure would read as a reply that could not be read.
    if (cancelled || code == CURLE_ABORTED_BY_CALLBACK) throw cancelledError();
    if (ctx.replyTooLarge) throw ReplyTooLarge();
    if (code == CURLE_OK) return response;

    curl_off_t connectedAfter = 0;
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectedAfter);
    // A status means that reply headers arrived, a connect time alone means that just the
    // connection was made, and neither means that the host was not reached. The wording of the
    // error depends on this.
    const RequestReach reach = response.status != 0 ? RequestReach::answered
                               : connectedAfter > 0 ? RequestReach::connected
                                                    : RequestReach::none;
    throw curlResultError(code, cleanDeviceText(errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code)), host,
                          reach);
}

// The reach is weighed before the code, so a device that did respond is not reported as
// unreachable. The same timeout is a device error after a status line, but "did not answer in
// time" when there was just a connection or none. An abort passes both early tests and ends as
// cancelled.
NetError curlResultError(int code, const std::string& text, const std::string& host, RequestReach reach) {
    if (reach == RequestReach::answered && code != CURLE_ABORTED_BY_CALLBACK) {
        if (code == CURLE_OPERATION_TIMEDOUT)
            return NetError(kDevice, host + " answered, but its reply did not arrive in time (" + text + ").");
        return NetError(kDevice, host + " answered, but its reply could not be read (" + text + ").");
    }
    if (reach == RequestReach::connected && code != CURLE_OPERATION_TIMEDOUT && code != CURLE_ABORTED_BY_CALLBACK)
        return NetError(kNetwork, host + " was reached, but gave no readable reply (" + text + ").");
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            return NetError(kUnsupported, "libcurl does not support this protocol: " + text);
        case CURLE_COULDNT_RESOLVE_HOST:
            return NetError(kNotFound,
                            "Could not find " + host + ". If " + readerHostName() +
                                " does not work, use the IP address shown on the reader.",
                            FailureCause::unresolved);
        case CURLE_OPERATION_TIMEDOUT:
            return NetError(kNotFound,
                            host + " did not answer in time. Check the address and that the device is awake (" +
                                text + ").",
                            FailureCause::timedOut);
        case CURLE_ABORTED_BY_CALLBACK:
            return cancelledError();
        default: {
            // Other codes share the general advice, with libcurl's own text added in brackets so
            // that the actual cause is not lost.
            NetError e = unreachableError(host);
            e.message += " (" + text + ")";
            return e;
        }
    }
}

NetError httpStatusError(int status, const std::string& what, const std::string& body) {
    const std::string code = std::to_string(status);
    // A refused login leaves out the device's reply and points to the credentials instead. Other
    // statuses quote it: 500 with the body "disk full" gives "Listing /Books failed: the device
    // returned HTTP 500: disk full."
    if (status == 401 || status == 403)
        return NetError(kAuth, what + " was refused (HTTP " + code + "). Check the username and the password.");
    // The reply is device text: cut at a character boundary and made safe to show.
    const std::string detail = trim(cleanDeviceText(cutUtf8(trim(body), 200)));
    const std::string suffix = detail.empty() ? std::string() : ": " + detail;
    if (status == 404) return NetError(kNotFound, what + " failed: not found (HTTP 404)" + suffix + ".");
    return NetError(kDevice, what + " failed: the device returned HTTP " + code + suffix + ".");
}

NetError unreachableError(const std::string& host) {
    return NetError(kNetwork,
                    "Could not reach " + host + ". Make sure the device shows the File Transfer screen and is on the same Wi-Fi.");
}

// The name must be given in lower case, as onCurlHeader stores it; "Content-Type" would find
// nothing. An absent field and an empty one both give "".
std::string headerValue(const HttpResponse& response, const std::string& name) {
    const auto it = response.headers.find(name);
    return it == response.headers.end() ? std::string() : it->second;
}

std::string baseUrl(const DeviceProfile& device) {
    // Ends without a slash, so what is appended must begin with one, as the results of encodePath
    // do.
    return "http://" + device.host + ":" + std::to_string(device.port);
}

std::string percentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // Works byte by byte. The unsigned type keeps c >> 4 within 0 to 15, so "é" in UTF-8 becomes
    // %C3%A9. A space becomes %20 rather than +, and a slash becomes %2F, which is why encodePath
    // splits a path first.
    for (unsigned char c : text) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.' || c == '~' || c == '!' || c == '*' || c == '\'' || c == '(' ||
                          c == ')';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [key, value] : pairs) {
        // Each pair adds at least its "=", so out is empty just before the first pair, even when
        // keys or values are empty.
        if (!out.empty()) out += '&';
        out += percentEncode(key) + "=" + percentEncode(value);
    }
    return out;
}

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> segments;
    std::string current;
    const auto flush = [&] {
        std::string seg = trim(current);
        // Empty, "." and ".." segments are dropped, not resolved: "a/../b" gives a and b, so a
        // path cannot climb above the root.
        if (!seg.empty() && seg != "." && seg != "..") segments.push_back(std::move(seg));
        current.clear();
    };
    for (char c : path) {
        if (c == '/' || c == '\\')
            flush();
        else
            current += c;
    }
    // The last segment has no separator after it and would be lost without this call.
    flush();
    return segments;
}

// The result begins and ends with a slash: "Books\New" becomes "/Books/New/", and an empty path
// becomes "/".
std::string normalizeFolder(const std::string& path) {
    std::string out = "/";
    for (const auto& seg : splitPath(path)) out += seg + "/";
    return out;
}

std::string folderWithoutSlash(const std::string& path) {
    std::string out = normalizeFolder(path);
    // The root is the one result of length 1 and keeps its slash, so the path is never empty.
    if (out.size() > 1) out.pop_back();
    return out;
}

std::string remoteFilePath(const std::string& folder, const std::string& fileName) {
    // The file name is appended as it stands; unlike the folder, it is neither trimmed nor split.
    return normalizeFolder(folder) + fileName;
}

std::string encodePath(const std::string& path) {
    std::string out;
    std::size_t start = 0;
    // Runs of slashes collapse, because an empty segment adds nothing. "/My Books//a b" becomes
    // "/My%20Books/a%20b". When no further slash is found, end is the size and start moves past
    // it, which ends the loop.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) out += "/" + percentEncode(path.substr(start, end - start));
        start = end + 1;
    }
    if (out.empty()) return "/";
    // The closing slash is kept because it tells a folder's address from a file's.
    if (!path.empty() && path.back() == '/') out += '/';
    return out;
}

}  // namespace qb::net::detail
