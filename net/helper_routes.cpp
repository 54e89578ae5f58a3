// The four things a web page may ask of the helper.
#include "net/helper_routes.h"

#include <nlohmann/json.hpp>

#include "core/helpers.h"
#include "net/crosspoint_http_transport.h"
#include "net/device_text.h"
#include "net/discovery.h"
#include "net/form_parts.h"
#include "net/helper_connections.h"
#include "net/helper_json.h"
#include "net/helper_reply.h"
#include "net/helper_server_impl.h"
#include "net/transport_registry.h"
#include "store/device_validation.h"

namespace qb::net {

namespace {

using nlohmann::json;

// Kinds are plain integers here because HelperFail::kind is an int32_t.
constexpr int kUnknown = 7;
constexpr int kUnsupported = 4;
constexpr int kDiscoveryMs = 1500;
const char* const kHostMessage = "The host must be a host name or an IPv4 address.";
const char* const kPortNumber = "The port must be a number.";
const char* const kPortRange = "The port must be from 1 to 65535.";

HelperFail badRequest(const std::string& message) { return HelperFail{kUnknown, message, 400}; }

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Hands the host back unchanged, so a caller can check and assign in one expression; the throw
// becomes a 400 reply in runRoute.
std::string checkedHost(const std::string& host) {
    if (!store::validateHost(host)) throw badRequest(kHostMessage);
    return host;
}

// The failure of the reader's side: its transfer error, else the fallback sentence.
HelperFail readerFailure(const std::optional<TransferError>& error, const std::string& fallback) {
    // The reader's own error kind is kept, so the page can tell failures apart by their code; 502
    // marks them as not the helper's own.
    if (error) return HelperFail{error->kind, error->message, 502};
    return HelperFail{kUnknown, fallback, 502};
}

// Reads a body of at most limit bytes (after its content coding is undone) into body. False
// when it is larger, answered 413 unread when its declared length says so, or when it
// cannot be read (the status then says why).
bool readBodyWithin(const httplib::Request& req, const httplib::ContentReader& reader, uint64_t limit,
                    std::string& body, httplib::Response& res) {
    // Refuses on the declared length before any byte is read; a body that declares nothing useful
    // is caught by the count below.
    if (detail::declaredBodyLength(req) > limit) {
        res.status = 413;
        return false;
    }
    bool over = false;
    const bool read = reader([&](const char* data, size_t size) {
        // body never grows past limit, so the subtraction cannot wrap. With a limit of 65536 and
        // 65000 bytes held, a piece of 536 bytes still fits and one of 537 ends the read.
        over = size > limit - body.size();
        if (!over) body.append(data, size);
        return !over;
    });
    // Looked at before the result of the read, so that a stop by the callback becomes 413 and not
    // the general 400 below.
    if (over) {
        res.status = 413;
        return false;
    }
    // An error status that is already set says more than 400 does, so it is kept.
    if (!read && res.status < 400) res.status = 400;
    return read;
}

// The room a form may need: its declared length, or the body limit when its coding or its
// chunks leave the unpacked size unknown.
uint64_t formRoom(const httplib::Request& req) {
    // A declared length counts bytes as sent, so it bounds the form only when nothing is unpacked.
    // A plain body that declares 1000 bytes needs room for 1000; the same body with gzip coding
    // needs the whole kHelperBodyLimit.
    const std::string coding = toLowerAscii(trim(req.get_header_value("Content-Encoding")));
    const bool sized =
        req.has_header("Content-Length") && !detail::isChunked(req) && (coding.empty() || coding == "identity");
    return sized ? std::min(detail::declaredBodyLength(req), kHelperBodyLimit) : kHelperBodyLimit;
}

}  // namespace

// FormParts gets the body piece by piece and calls the first callback for a part's head and the
// second for its data; target carries the current part from one to the other. The form is filled
// as bytes arrive, so after a false result or a throw it may hold only some of the parts.
bool readHelperForm(const httplib::Request& req, const httplib::ContentReader& reader, HelperForm& form,
                    httplib::Response& res) {
    // The file part is read into one buffer of the declared size, never grown by copies.
    const uint64_t declared = detail::declaredBodyLength(req);
    // Null while a part with a repeated name is read: its bytes still count towards the limit but
    // are dropped.
    std::string* target = nullptr;
    // Counted as unpacked: a compressed body may hold far more than it declares.
    uint64_t held = 0;
    std::size_t partCount = 0;
    bool over = false;
    bool tooManyParts = false;
    detail::FormParts parts(
        detail::formBoundary(detail::contentTypeAsSent(req)),
        [&](const detail::PartNames& header) {
            // Counted before the name is looked up, so repeated names count too; the 33rd part
            // ends the read.
            tooManyParts = ++partCount > kMostFormParts;
            if (tooManyParts) return false;
            // try_emplace leaves an existing entry alone, so the first part of a name wins. Map
            // entries do not move when others are added, so target stays valid.
            const auto [it, fresh] = form.parts.try_emplace(header.name);
            target = fresh ? &it->second.content : nullptr;
            if (fresh) {
                it->second.fileName = header.fileName;
                // The declared length covers the whole form and so is enough for the file in an
                // uncompressed body. routeSend has already refused a length above the limit, which
                // bounds this reservation.
                if (header.name == "file" && declared > 0) it->second.content.reserve(declared);
            }
            return true;
        },
        [&](const char* data, size_t size) {
            // held stays at or below the limit, so the subtraction cannot wrap; written as held +
            // size, the test could overflow.
            over = size > kHelperBodyLimit - held;
            if (over) return false;
            held += size;
            if (target != nullptr) target->append(data, size);
            return true;
        });
    using State = detail::FormParts::State;
    const bool read = reader([&parts](const char* data, size_t size) {
        const State state = parts.feed(std::string_view(data, size));
        // After the closing boundary the reader goes on, so bytes that follow it are still taken
        // in; any other state ends the read.
        return state == State::more || state == State::done;
    });
    // These refusals also make the read fail, so they are tested first: a throw gives the page a
    // sentence instead of a bare status.
    if (tooManyParts)
        throw badRequest("The form has too many fields (limit " + std::to_string(kMostFormParts) + ").");
    if (parts.state() == State::headTooLarge) {
        const detail::PartHeadLimits limits;
        throw badRequest("A form field's header is too large (limit " + std::to_string(limits.lines) + " lines of " +
                         std::to_string(limits.lineBytes / 1024) + " KiB, " + std::to_string(limits.totalBytes / 1024) +
                         " KiB in all).");
    }
    if (over) res.status = 413;
    // A body can arrive without a read error and still stop short of its closing boundary, hence
    // the test of the parser's state as well.
    return read && !over && parts.state() == State::done;
}

std::string formValue(const httplib::Request& req, const HelperForm& form, const std::string& name,
                      const std::string& fallback) {
    // A part that is present but empty still counts as given: with an empty "port" field the
    // fallback "80" is not used, and parsePort throws.
    if (const auto it = form.parts.find(name); it != form.parts.end()) return it->second.content;
    if (req.has_param(name.c_str())) return req.get_param_value(name.c_str());
    return fallback;
}

int parsePort(const std::string& text) {
    const std::string digits = trim(text);
    // The length test also keeps stoi from overflowing. "00080" gives 80, while "000080" is
    // refused for its six digits.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        throw badRequest(kPortNumber);
    const int port = std::stoi(digits);
    if (port < 1 || port > 65535) throw badRequest(kPortRange);
    return port;
}

std::string cleanUploadName(const std::string& name) {
    const auto slash = name.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    std::string kept;
    for (const char c : base) {
        // Compared as unsigned, because bytes of UTF-8 letters are negative where char is signed
        // and would be dropped as control bytes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos) continue;
        kept += c;
    }
    // A name of blanks and dots alone, such as "..", comes out empty, which handleSend refuses.
    const auto first = kept.find_first_not_of(" .");
    if (first == std::string::npos) return {};
    return kept.substr(first, kept.find_last_not_of(" .") - first + 1);
}

void handleSend(const httplib::Request& req, HelperForm& form, httplib::Response& res, const CancelFlag* cancel) {
    // An empty file name marks an ordinary form field that is merely called "file", so it counts
    // as missing.
    const auto filePart = form.parts.find("file");
    if (filePart == form.parts.end() || filePart->second.fileName.empty())
        throw badRequest("The \"file\" field is missing.");
    const std::string fileName = cleanUploadName(filePart->second.fileName);
    if (fileName.empty()) throw badRequest("The file has no usable name.");

    DeviceProfile profile;
    profile.name = "helper";
    profile.host = checkedHost(trim(formValue(req, form, "host", "")));
    profile.port = parsePort(formValue(req, form, "port", "80"));
    profile.targetFolder = formValue(req, form, "folder", "/Books/Quillbeam/");
    if (profile.targetFolder.empty() || profile.targetFolder.front() != '/')
        throw badRequest("The folder must start with \"/\".");
    const std::string method = formValue(req, form, "method", "webdav");
    // Only webdav reads the user name and password; with the other method those fields are
    // ignored.
    if (method == "webdav") {
        profile.method = TransportMethod::webdav;
        profile.username = formValue(req, form, "username", "");
        profile.password = formValue(req, form, "password", "");
    } else if (method == "crosspoint-http") {
        profile.method = TransportMethod::crosspointHttp;
    } else {
        throw HelperFail{kUnsupported, "Unknown method \"" + method + "\". Use webdav or crosspoint-http.", 400};
    }

    OutputFile file;
    file.fileName = fileName;
    // Moved so that a large file is not held twice; the form's part must not be read for its
    // content after this.
    file.data = std::move(filePart->second.content);
    const std::string lower = toLowerAscii(fileName);
    // ".epub" has five characters, so the size test asks for at least one more before it.
    file.mimeType = lower.size() > 5 && endsWith(lower, ".epub") ? "application/epub+zip" : "application/octet-stream";

    // Runs on the request's own thread with no progress callback; cancel, which stop() sets, is
    // the way to end it early.
    const TransferResult result =
        transportFor(static_cast<int>(profile.method)).send(profile, file, ProgressCallback{}, cancel);
    if (!result.ok) throw readerFailure(result.error, "The transfer failed.");
    sendJson(res, 200, json{{"ok", true}, {"remotePath", result.remotePath}, {"bytes", result.bytes}});
}

void handleTest(const std::string& text, httplib::Response& res, const CancelFlag* cancel) {
    // An empty body becomes {} and goes on to the host check. Bad JSON comes back discarded, which
    // is no object, so it gets the message below.
    const json body = text.empty() ? json::object() : detail::parseRequestJson(text);
    if (!body.is_object()) throw badRequest("Send JSON {host, port}.");

    const auto host = body.find("host");
    DeviceProfile profile;
    // Reading a number as a string would throw a JSON type error and end as a 500, so a host that
    // is not a string is checked as an empty one.
    profile.host = checkedHost(host != body.end() && host->is_string() ? trim(host->get<std::string>()) : "");

    const auto port = body.find("port");
    if (port == body.end()) {
        profile.port = 80;
    } else if (port->is_number_unsigned()) {
        const auto value = port->get<uint64_t>();
        if (value < 1 || value > 65535) throw badRequest(kPortRange);
        profile.port = static_cast<int32_t>(value);
    } else if (port->is_number_integer()) {
        const auto value = port->get<int64_t>();
        if (value < 1 || value > 65535) throw badRequest(kPortRange);
        profile.port = static_cast<int32_t>(value);
    } else if (port->is_string()) {
        profile.port = parsePort(port->get<std::string>());
    } else {
        // Fractions, booleans and null end here; 80.0 is refused too, since the parser reads it as
        // a floating-point number.
        throw badRequest(kPortNumber);
    }

    const ProbeResult probe = fetchDeviceStatus(profile, cancel);
    if (!probe.ok) throw readerFailure(probe.error, "The status request failed.");
    json info = detail::parseDeviceJson(probe.info);
    // A status that is not JSON is still passed on, cut to 200 bytes. If the cut splits a UTF-8
    // character, sendJson replaces the broken rest.
    if (info.is_discarded()) info = json{{"raw", probe.info.substr(0, 200)}};
    sendJson(res, 200, json{{"ok", true}, {"info", info}, {"latencyMs", probe.latencyMs}});
}

void HelperServer::Impl::routeStatus(const httplib::Request&, httplib::Response& res) {
    runRoute(res, [&] { sendJson(res, 200, json{{"ok", true}, {"version", "desktop-0.1"}}); });
}

void HelperServer::Impl::routeDiscover(const httplib::Request&, httplib::Response& res) {
    runRoute(res, [&] {
        const auto found = discovery.run(
            detail::requestMade(), [this] { return discoverCrossPoint(kDiscoveryMs, &cancel); }, &cancel);
        json devices = json::array();
        for (const auto& reader : found)
            devices.push_back(
                json{{"hostname", reader.hostname}, {"ip", reader.ip}, {"raw", reader.raw}, {"wsPort", reader.wsPort}});
        sendJson(res, 200, json{{"ok", true}, {"devices", devices}});
    });
}

void HelperServer::Impl::routeSend(const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) {
    runRoute(res, [&] {
        // The body is read here, not before the route: a declared size above the limit
        // is answered first, as for every other route.
        if (detail::declaredBodyLength(req) > kHelperBodyLimit) {
            res.status = 413;
            return;
        }
        if (!startsWith(detail::contentTypeAsSent(req), "multipart/form-data"))
            throw badRequest("Send multipart/form-data.");
        // The form's whole room is taken before any of it is read: a send that starts
        // finishes, and one that does not fit is told so at once.
        detail::BodyShare share(bodies);  // given back after the form is gone
        if (!share.grow(formRoom(req))) throw busyFailure();
        HelperForm form;
        // A body that cannot be read keeps the status it was given (400 or 413).
        if (!readHelperForm(req, reader, form, res)) {
            // A form that ends before its closing boundary comes back without an error status and
            // gets its 400 here.
            if (res.status < 400) res.status = 400;
            return;
        }
        handleSend(req, form, res, &cancel);
    });
}

void HelperServer::Impl::routeTest(const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) {
    runRoute(res, [&] {
        std::string body;
        // Nothing is left to do on false, because readBodyWithin has already set the status. The
        // limit is the one parseRequestJson applies to the text.
        if (readBodyWithin(req, reader, detail::kRequestJsonLimit, body, res)) handleTest(body, res, &cancel);
    });
}

}  // namespace qb::net
