/*
 * Runs an HTTP server in the test process that keeps its folders and files in memory. start binds
 * the socket and launches acceptLoop, which gives each connection its own worker running serve;
 * serve reads one request, records it, gets the reply from route and closes. mutex_ guards the
 * stored files, the recorded requests and the settings with which tests disturb the server, while
 * stallCv_ holds uploads back. stop wakes held uploads and joins the accept thread before the
 * workers, because that thread is the one that adds workers.
 */
#include "support/fake_reader_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/helpers.h"
#include "extract/fetch/url_query.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace qbtest {

namespace {

// The pairs of a query or form body, each key and value decoded.
std::map<std::string, std::string> parsePairs(const std::string& text) {
    namespace ed = qb::extract::detail;
    // A repeated key keeps its last value.
    std::map<std::string, std::string> out;
    for (const std::string& piece : ed::queryPieces(text))
        if (!piece.empty()) out[ed::queryPieceKey(piece)] = ed::queryPieceValue(piece);
    return out;
}

// "/a//b/" -> "/a/b"; "" -> "/".
std::string cleanPath(const std::string& path) {
    // Paths from requests and from the test both pass through here, so "/a/" and "/a" find the
    // same entry. In "/a//b/" the pieces starting at 0, 3 and 6 are empty and add nothing.
    std::string out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) out += "/" + path.substr(start, end - start);
        start = end + 1;
    }
    return out.empty() ? "/" : out;
}

// The root already ends in a slash; adding another would give a key that no cleaned path matches.
std::string join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// "/a/b" gives "/a", and "/a" gives "/". The root is its own parent, which ends the climb in
// addFolder and must be allowed for when listing.
std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The value starts key.size() + 2 past the match, after the equals sign and the quote: 6 for
// name="file". A missing closing quote lets the value run to the end of the header.
std::string unquoteParam(const std::string& header, const std::string& key) {
    const auto pos = header.find(key + "=\"");
    if (pos == std::string::npos) return "";
    const auto start = pos + key.size() + 2;
    const auto end = header.find('"', start);
    return header.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The part named "file" of a multipart/form-data body.
void parseMultipart(FakeReaderHttp::Request& r) {
    // Goes from delimiter to delimiter until it finds the part. The upload fields stay as they
    // were when there is no boundary, when a part is cut short or when no part has that name.
    const std::string type = r.headers.count("content-type") ? r.headers.at("content-type") : "";
    auto pos = type.find("boundary=");
    if (pos == std::string::npos) return;
    std::string boundary = type.substr(pos + 9);
    boundary = boundary.substr(0, boundary.find(';'));
    if (boundary.size() >= 2 && boundary.front() == '"') boundary = boundary.substr(1, boundary.size() - 2);
    const std::string delimiter = "--" + boundary;
    std::size_t at = r.body.find(delimiter);
    while (at != std::string::npos) {
        std::size_t headStart = at + delimiter.size();
        // Two dashes right after a delimiter mark the end of the body.
        if (r.body.compare(headStart, 2, "--") == 0) return;
        headStart += 2;  // CRLF
        const std::size_t headEnd = r.body.find("\r\n\r\n", headStart);
        if (headEnd == std::string::npos) return;
        const std::string head = r.body.substr(headStart, headEnd - headStart);
        const std::size_t dataStart = headEnd + 4;
        // The CRLF before a delimiter belongs to the delimiter, not to the file. Searching for
        // both together keeps the uploaded bytes exact, including a line break at their own end.
        const std::size_t next = r.body.find("\r\n" + delimiter, dataStart);
        if (next == std::string::npos) return;
        std::string disposition, partType;
        std::size_t lineStart = 0;
        while (lineStart < head.size()) {
            std::size_t lineEnd = head.find("\r\n", lineStart);
            if (lineEnd == std::string::npos) lineEnd = head.size();
            const std::string line = head.substr(lineStart, lineEnd - lineStart);
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                const std::string name = qb::toLowerAscii(qb::trim(line.substr(0, colon)));
                if (name == "content-disposition") disposition = line.substr(colon + 1);
                if (name == "content-type") partType = qb::trim(line.substr(colon + 1));
            }
            lineStart = lineEnd + 2;
        }
        if (unquoteParam(disposition, "name") == "file") {
            std::string fileName = unquoteParam(disposition, "filename");
            // libcurl escapes these three in the quoted file name.
            for (const auto& [from, to] : {std::pair<std::string, std::string>{"%22", "\""}, {"%0D", "\r"}, {"%0A", "\n"}}) {
                // The search resumes behind the inserted character, so replaced text is not
                // scanned again.
                for (auto p = fileName.find(from); p != std::string::npos; p = fileName.find(from, p + to.size()))
                    fileName.replace(p, from.size(), to);
            }
            r.uploadName = fileName;
            r.uploadType = partType;
            r.uploadData = r.body.substr(dataStart, next - dataStart);
            return;
        }
        // next points at the CRLF, so two further is the delimiter itself, where the loop expects
        // to start.
        at = next + 2;
    }
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 411: return "Length Required";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that has gone
// into an error return; otherwise SIGPIPE could end the test process.
bool sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Lingering for zero seconds makes close send a TCP reset instead of an orderly end, so the client
// sees a broken connection.
void resetConnection(int fd) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

}  // namespace

FakeReaderHttp::FakeReaderHttp() = default;

FakeReaderHttp::~FakeReaderHttp() { stop(); }

// Port 0 lets the system choose a free port.
void FakeReaderHttp::start() { start("127.0.0.1", 0); }

void FakeReaderHttp::start(const std::string& address, int port) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket failed");
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) throw std::runtime_error("not an IPv4 address");
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0)
        throw std::runtime_error("cannot listen on " + address);
    address_ = address;
    // Reads back the port that was really bound, which matters when 0 was asked for. The accept
    // thread starts last, once address_ and port_ are set.
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

void FakeReaderHttp::stop() {
    // Makes a second call, or a call without a started server, do nothing. The destructor relies
    // on this.
    if (!acceptThread_.joinable()) return;
    {
        // Set under the lock so that a held upload cannot check its condition, miss the change and
        // then sleep through the notification.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stallCv_.notify_all();
    acceptThread_.join();
    // With the accept thread joined, nothing adds to workers_ any more, so it can be walked
    // without a lock.
    for (auto& t : workers_) t.join();
    workers_.clear();
    ::close(listenFd_);
    listenFd_ = -1;
}

// Also true when the peer has hung up or failed; the recv that follows tells the cases apart.
bool FakeReaderHttp::waitReadable(int fd, int timeoutMs) const {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

void FakeReaderHttp::acceptLoop() {
    while (!stopping_) {
        // The short wait lets the loop look at stopping_ about every 50 ms instead of blocking in
        // accept.
        if (!waitReadable(listenFd_, 50)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void FakeReaderHttp::serve(int fd) {
    Request r;
    std::string buffer;
    char chunk[65536];
    const auto readMore = [&]() -> bool {
        // Gives up after 10 s of silence or when the server stops.
        for (int waited = 0; waited < 10000 && !stopping_; waited += 50) {
            if (!waitReadable(fd, 50)) continue;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        return false;
    };

    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        // A head that grows past 65536 bytes, or never ends, closes the connection without being
        // recorded.
        if (buffer.size() > 65536 || !readMore()) {
            ::close(fd);
            return;
        }
    }
    const std::string head = buffer.substr(0, headEnd);
    // What was read beyond the blank line stays in buffer as the start of the body.
    buffer.erase(0, headEnd + 4);
    {
        const auto lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const auto sp1 = requestLine.find(' ');
        const auto sp2 = requestLine.find(' ', sp1 + 1);
        r.method = requestLine.substr(0, sp1);
        // For "GET /api/files HTTP/1.1" the spaces are at 3 and 14, so the target is the 10
        // characters from 4.
        r.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        const auto q = r.target.find('?');
        r.path = r.target.substr(0, q);
        if (q != std::string::npos) r.query = parsePairs(r.target.substr(q + 1));
        // Names are stored in lower case, so the lookups below work however the client wrote them.
        // A repeated header keeps its last value.
        std::size_t start = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (start < head.size()) {
            std::size_t end = head.find("\r\n", start);
            if (end == std::string::npos) end = head.size();
            const std::string line = head.substr(start, end - start);
            const auto colon = line.find(':');
            if (colon != std::string::npos)
                r.headers[qb::toLowerAscii(qb::trim(line.substr(0, colon)))] = qb::trim(line.substr(colon + 1));
            start = end + 2;
        }
    }

    const bool isUpload = r.method == "POST" && r.path == "/upload";
    if (isUpload) {
        // An upload is held after its head and before the rest of its body is read. It remembers
        // the generation it arrived in: if that is 0, releaseStall raises the counter to 1 and
        // lets it pass, while an upload arriving later remembers 1 and waits although stall_ never
        // changed.
        std::unique_lock<std::mutex> lock(mutex_);
        const uint64_t generation = stallGeneration_;
        ++stalledNow_;
        stallCv_.wait(lock, [&] { return !stall_ || stopping_ || stallGeneration_ != generation; });
        --stalledNow_;
    }

    // The body is measured by Content-Length alone. A request with a transfer encoding instead
    // gets 411 and is not recorded; one with neither header has an empty body.
    std::size_t length = 0;
    if (r.headers.count("content-length")) length = std::stoull(r.headers.at("content-length"));
    else if (r.headers.count("transfer-encoding")) {
        sendAll(fd, "HTTP/1.1 411 Length Required\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        ::close(fd);
        return;
    }
    // Read after the stall, so a limit set while the upload was held still applies. The copy lets
    // the body be read without the lock.
    std::optional<std::size_t> dropAfter;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (isUpload) dropAfter = dropAfter_;
    }
    while (buffer.size() < length) {
        if (dropAfter && buffer.size() >= *dropAfter) break;
        if (!readMore()) break;
    }
    // With a limit of 1000 and a length of 5000, reading stops at 1000 bytes or a little more,
    // exactly 1000 are recorded and the connection is reset. A limit equal to or above the length
    // drops nothing.
    if (dropAfter && buffer.size() >= *dropAfter && *dropAfter < length) {
        r.body = buffer.substr(0, *dropAfter);
        r.complete = false;
        {
            // Recorded before the reset, so a client that sees the failure already finds the
            // request in the list.
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(r);
        }
        resetConnection(fd);
        return;
    }
    // The client closed early or fell silent; what did arrive is recorded as incomplete and gets
    // no reply.
    if (buffer.size() < length) {
        r.body = buffer;
        r.complete = false;
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(r);
        ::close(fd);
        return;
    }
    r.body = buffer.substr(0, length);
    const std::string type = r.headers.count("content-type") ? qb::toLowerAscii(r.headers.at("content-type")) : "";
    if (type.rfind("application/x-www-form-urlencoded", 0) == 0) r.form = parsePairs(r.body);
    if (type.rfind("multipart/form-data", 0) == 0) parseMultipart(r);

    Reply reply;
    {
        // Recording and routing share one lock, so requests_ lists the requests in the order in
        // which they changed the files.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(r);
        reply = route(r);
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    // An override may bring its own Content-Length, even one that differs from the body; a second
    // one must not be added then.
    bool ownLength = false;
    for (const auto& line : reply.headers) {
        out += line + "\r\n";
        if (qb::toLowerAscii(line).rfind("content-length:", 0) == 0) ownLength = true;
    }
    if (!ownLength) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    // A HEAD reply announces the length of the body but leaves the body out.
    if (r.method != "HEAD") out += reply.body;
    // Closing a socket with unread input can reset the connection and lose the reply. So the
    // sending side is shut first and leftover input is read, until 50 ms pass without input, the
    // client closes or 20 reads are done.
    sendAll(fd, out);
    ::shutdown(fd, SHUT_WR);
    // Let the client read the reply before the socket goes.
    for (int i = 0; i < 20 && waitReadable(fd, 50); ++i)
        if (::recv(fd, chunk, sizeof chunk, 0) <= 0) break;
    ::close(fd);
}

// The caller must hold mutex_, as nothing here locks it. The request is not const because looking
// up a missing form field with [] inserts an empty one.
FakeReaderHttp::Reply FakeReaderHttp::route(Request& r) {
    const auto text = [](int status, std::string body) {
        Reply reply;
        reply.status = status;
        reply.body = std::move(body);
        reply.contentType = "text/plain";
        return reply;
    };
    // Overrides come first and match method and path without the query. An overridden upload
    // therefore stores nothing.
    const auto override = overrides_.find(r.method + " " + r.path);
    if (override != overrides_.end()) return override->second;

    if (r.method == "GET" && r.path == "/api/status") {
        Reply reply;
        reply.status = status_.first;
        reply.body = status_.second;
        return reply;
    }
    if (r.method == "POST" && r.path == "/mkdir") {
        const std::string parent = cleanPath(r.form["path"]);
        const std::string name = r.form["name"];
        if (name.empty() || name.find('/') != std::string::npos) return text(400, "Invalid folder name");
        if (!folders_.count(parent)) return text(400, "Parent folder not found");
        const std::string full = join(parent, name);
        // Files and folders share one set of names, so either kind blocks the new folder.
        if (folders_.count(full) || files_.count(full)) return text(400, "Folder already exists");
        folders_.insert(full);
        return text(200, "Folder created");
    }
    if (r.method == "POST" && r.path == "/upload") {
        const std::string folder = cleanPath(r.query.count("path") ? r.query["path"] : "/");
        if (!folders_.count(folder)) return text(400, "Folder not found");
        if (r.uploadName.empty()) return text(400, "No file uploaded");
        const std::string full = join(folder, r.uploadName);
        if (folders_.count(full)) return text(400, "A folder has this name");
        if (files_.count(full) && refuseExisting_) return text(400, "File already exists");
        files_[full] = r.uploadData;
        return text(200, "File uploaded successfully");
    }
    if (r.method == "POST" && r.path == "/delete") {
        if (deleteStatus_ != 0) return text(deleteStatus_, "Delete refused");
        // With exceptions turned off, malformed JSON gives a discarded value, which is not an
        // array and so ends in the 400 below.
        const auto paths = nlohmann::json::parse(r.form["paths"], nullptr, false);
        if (!paths.is_array()) return text(400, "Invalid paths");
        for (const auto& p : paths) {
            if (!p.is_string()) return text(400, "Invalid paths");
            const std::string path = cleanPath(p.get<std::string>());
            // Items go one by one: those before a missing or invalid entry stay deleted although
            // the reply is an error.
            if (files_.erase(path) == 0 && folders_.erase(path) == 0) return text(404, "Item not found");
        }
        return text(200, "Deleted");
    }
    if (r.method == "GET" && r.path == "/api/files") {
        const std::string folder = cleanPath(r.query.count("path") ? r.query["path"] : "/");
        if (!folders_.count(folder)) return text(404, "Folder not found");
        nlohmann::json list = nlohmann::json::array();
        // The root counts as its own parent, so without the first test it would be listed inside
        // itself.
        for (const auto& f : folders_)
            if (f != "/" && parentOf(f) == folder)
                list.push_back({{"name", f.substr(f.rfind('/') + 1)}, {"size", 0}, {"isDirectory", true}});
        for (const auto& [path, data] : files_)
            if (parentOf(path) == folder)
                list.push_back({{"name", path.substr(path.rfind('/') + 1)},
                                {"size", static_cast<int64_t>(data.size()) + sizeDelta_},
                                {"isDirectory", false}});
        Reply reply;
        // By default dump throws on text that is not valid UTF-8; replacing the bad bytes keeps
        // such file names listable.
        reply.body = list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return reply;
    }
    return text(404, "Not found");
}

// Call it after start, since port_ holds the bound port only from then on.
qb::DeviceProfile FakeReaderHttp::profile(const std::string& targetFolder) const {
    qb::DeviceProfile p;
    p.name = "Fake reader";
    p.host = host();
    p.port = port_;
    p.method = qb::TransportMethod::crosspointHttp;
    p.targetFolder = targetFolder;
    return p;
}

void FakeReaderHttp::addFolder(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Adds the missing parents too: "/a/b" inserts "/a/b", then "/a", and stops at the root.
    for (std::string p = cleanPath(path); p != "/"; p = parentOf(p)) folders_.insert(p);
}

void FakeReaderHttp::addFile(const std::string& path, std::string data) {
    const std::string clean = cleanPath(path);
    // addFolder takes mutex_ itself, so it has to run before the lock below; a std::mutex cannot
    // be locked twice by one thread.
    addFolder(parentOf(clean));
    std::lock_guard<std::mutex> lock(mutex_);
    files_[clean] = std::move(data);
}

// Returns a copy, which stays valid while workers go on changing the files.
std::optional<std::string> FakeReaderHttp::file(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = files_.find(cleanPath(path));
    if (it == files_.end()) return std::nullopt;
    return it->second;
}

bool FakeReaderHttp::hasFolder(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return folders_.count(cleanPath(path)) > 0;
}

std::vector<FakeReaderHttp::Request> FakeReaderHttp::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<std::string> FakeReaderHttp::requestLines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    // Uses the target as it was sent, with its query still encoded.
    for (const auto& r : requests_) out.push_back(r.method + " " + r.target);
    return out;
}

void FakeReaderHttp::clearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

void FakeReaderHttp::setStatusReply(int status, std::string body) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = {status, std::move(body)};
}

void FakeReaderHttp::overrideRoute(const std::string& method, const std::string& path, int status, std::string body,
                                   std::vector<std::string> headers) {
    std::lock_guard<std::mutex> lock(mutex_);
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = "text/plain";
    reply.headers = std::move(headers);
    // The key must have the same form as the one route builds, method, space, path.
    overrides_[method + " " + path] = std::move(reply);
}

void FakeReaderHttp::clearOverrides() {
    std::lock_guard<std::mutex> lock(mutex_);
    overrides_.clear();
}

// An upload already past its stall keeps the limit it read; nullopt turns dropping off for later
// ones.
void FakeReaderHttp::dropUploadsAfter(std::optional<std::size_t> bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    dropAfter_ = bytes;
}

// Turning this off frees the held uploads, which check stall_ again when woken.
void FakeReaderHttp::stallUploads(bool on) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stall_ = on;
    }
    stallCv_.notify_all();
}

int FakeReaderHttp::stalledUploads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once the stall is off the answer is 0 at once, although woken workers may not have lowered
    // the counter yet.
    return stall_ ? stalledNow_ : 0;
}

// Frees the uploads waiting now and leaves the stall on for later ones.
void FakeReaderHttp::releaseStall() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++stallGeneration_;
    }
    stallCv_.notify_all();
}

// Changes only the size in listings: with -1 a file of 10 bytes is listed as 9, while its data
// stays whole.
void FakeReaderHttp::setListedSizeDelta(int64_t delta) {
    std::lock_guard<std::mutex> lock(mutex_);
    sizeDelta_ = delta;
}

// A status other than 0 refuses each delete before its paths are read; 0 restores normal deletion.
void FakeReaderHttp::setDeleteStatus(int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    deleteStatus_ = status;
}

// When on, an upload to an existing file gets 400 and the old data stays; when off, it replaces
// the data.
void FakeReaderHttp::setRefuseExisting(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuseExisting_ = on;
}

}  // namespace qbtest
