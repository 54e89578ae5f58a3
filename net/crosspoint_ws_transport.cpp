/*
 * Uploads a file to a CrossPoint reader over a WebSocket and checks that such a connection can be
 * made. The app sends a START line, waits for READY, sends the file in binary frames and needs a
 * DONE before it reports success. Replies other than READY go through wsReadReply, which throws on
 * a reported error at any stage. The port is one atomic setting shared by all uploads and probes,
 * apart from the port in the profile.
 */
#include "net/crosspoint_ws_transport.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "core/helpers.h"
#include "net/crosspoint_http_transport.h"
#include "net/device_text.h"
#include "net/elapsed.h"
#include "net/reader_http.h"
#include "net/upload_limit.h"
#include "net/ws_connection.h"

namespace qb::net::detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kFrameBytes = 16384;

std::atomic<int> uploadPort{81};

// An unsigned decimal after optional leading blanks, up to the first non-digit.
bool readNumber(const std::string& text, uint64_t& value) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    uint64_t v = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Tested before the multiplication, so v * 10 + digit cannot overflow. On any failure the
        // caller's value stays untouched.
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
        any = true;
    }
    if (!any) return false;
    value = v;
    return true;
}

}  // namespace

int wsUploadPort() { return uploadPort.load(); }

// A port out of range, such as 0 or 70000, brings back 81 instead of being refused.
void setWsUploadPort(int port) { uploadPort.store(port >= 1 && port <= 65535 ? port : 81); }

// True means only that the device confirmed the file. False means go on waiting, also for replies
// that are not understood, and an error reply throws.
bool wsReadReply(const std::string& reply, const ProgressCallback& progress, uint64_t fileSize) {
    if (reply == "DONE") return true;
    if (reply.rfind("ERROR", 0) == 0) {
        // "ERROR:File exists" gives the detail "File exists" and the kind kExists; a bare "ERROR"
        // gives "unknown error" and kDevice.
        const auto colon = reply.find(':');
        std::string detail = colon == std::string::npos ? std::string() : trim(cleanDeviceText(reply.substr(colon + 1)));
        if (detail.empty()) detail = "unknown error";
        const int kind = toLowerAscii(detail).find("exist") != std::string::npos
                             ? kExists
                             : kDevice;
        throw NetError(kind, "The device reported an error: " + detail);
    }
    if (reply.rfind("PROGRESS:", 0) == 0) {
        const std::string rest = reply.substr(9);
        // "PROGRESS:500:1000" is read as 500 of 1000. Without a second colon the whole rest is the
        // received count, and the file size stands in for the total, as it does for a total of 0.
        const auto second = rest.find(':');
        uint64_t received = 0;
        if (!readNumber(rest.substr(0, second), received)) return false;
        uint64_t total = 0;
        if (second != std::string::npos && !readNumber(rest.substr(second + 1), total)) return false;
        const uint64_t t = total != 0 ? total : fileSize;
        // Partial counts are not reported, since wsUpload already shows progress by the bytes it
        // has sent.
        if (received >= t)
            reportProgress(progress, kVerifying, "Waiting for the device to confirm", 1.0, received, t);
        return false;
    }
    return false;
}

std::string wsUpload(const DeviceProfile& profile, const OutputFile& file, const ProgressCallback& progress,
                     const CancelFlag* cancel, const WsWaits& waits) {
    if (isCancelled(cancel)) throw cancelledError();
    if (!wsSupported()) throw noWebSocketError();
    // Colons separate the fields of the START line, so one inside the name would shift the size
    // and the folder behind it.
    if (file.fileName.find_first_of(":\r\n") != std::string::npos)
        throw NetError(kDevice, "The file name contains \":\" or a line break. The WebSocket protocol cannot send it.");

    const uint64_t size = file.data.size();
    const std::string folder = folderWithoutSlash(profile.targetFolder);
    const int port = wsUploadPort();
    const std::string where = profile.host + ":" + std::to_string(port);

    reportProgress(progress, kConnecting, "Connecting to " + where, -1.0, 0, 0);
    WsConnection connection(profile.host, cancel);
    connection.stallLimitMs = waits.stallMs;
    wsConnect(connection, port);

    const std::string start = "START:" + file.fileName + ":" + std::to_string(size) + ":" + folder;
    wsSendAll(connection, start.data(), start.size(), WsFrameType::text);

    // Each other reply restarts the short wait, but none extends the whole one.
    const auto announced = Clock::now();
    for (;;) {
        // Each read waits for the shorter of the single wait and what is left of the whole one.
        // With no time left there is no read, and the missing reply becomes the error below.
        const int64_t left = waits.readyAllMs - elapsedMs(announced);
        const auto reply = left > 0 ? wsReadText(connection, static_cast<int>(std::min<int64_t>(left, waits.readyMs)))
                                    : std::nullopt;
        if (!reply)
            throw NetError(kNotFound, where + " did not answer READY within " + waitedText(elapsedMs(announced)) + ".",
                           FailureCause::timedOut);
        // Other replies are still read for errors, so a refused START ends the upload here. A DONE
        // at this point is ignored, as nothing has been sent.
        if (*reply == "READY") break;
        (void)wsReadReply(*reply, progress, size);
    }

    reportProgress(progress, kUploading, "Uploading " + file.fileName, 0.0, 0, size);
    // Set only now, so that the time spent on connecting and on waiting for READY does not count
    // against the sending.
    connection.sendDeadline = Clock::now() + std::chrono::milliseconds(uploadLimitMs(size));
    uint64_t sent = 0;
    bool confirmed = false;
    while (sent < size && !confirmed) {
        // A file of 40000 bytes goes out as frames of 16384, 16384 and 7232 bytes.
        const uint64_t piece = std::min(kFrameBytes, size - sent);
        wsSendAll(connection, file.data.data() + sent, piece, WsFrameType::binary);
        sent += piece;
        reportProgress(progress, kUploading, "", static_cast<double>(sent) / static_cast<double>(size), sent, size);
        // What has arrived, but no longer than the sending may take.
        while (Clock::now() < connection.sendDeadline) {
            // Reading between the frames lets an error from the device stop the upload before the
            // rest of the file is sent.
            const auto reply = wsReadText(connection, 0);
            if (!reply) break;
            if (wsReadReply(*reply, progress, size)) {
                confirmed = true;
                break;
            }
        }
    }
    // A confirmation of part of the file is no success.
    if (confirmed && sent < size)
        throw NetError(kDevice, "The device confirmed the upload after only " + std::to_string(sent) + " of " +
                                    std::to_string(size) + " bytes. Send the file again.");

    // An empty file skips the sending loop and also waits for its DONE here.
    if (!confirmed) {
        reportProgress(progress, kVerifying, "Waiting for the device to confirm", 1.0, size, size);
        const auto begun = Clock::now();
        for (;;) {
            // One limit covers the whole wait; progress replies do not extend it.
            const int64_t remaining = waits.doneMs - elapsedMs(begun);
            const auto reply = remaining > 0 ? wsReadText(connection, static_cast<int>(remaining)) : std::nullopt;
            if (!reply)
                throw NetError(kDevice, "The device did not confirm the upload within " + waitedText(elapsedMs(begun)) + ".");
            if (wsReadReply(*reply, progress, size)) break;
        }
    }
    return remoteFilePath(profile.targetFolder, file.fileName);
}

CrossPointWsTransport& CrossPointWsTransport::instance() {
    static CrossPointWsTransport transport;
    return transport;
}

bool CrossPointWsTransport::isAvailable() const { return wsSupported(); }

std::vector<std::string> CrossPointWsTransport::hints() const {
    std::vector<std::string> lines;
    if (!wsSupported()) lines.push_back("This build of libcurl has no WebSocket support.");
    for (auto& line : addNetworkHints()) lines.push_back(std::move(line));
    lines.push_back("The WebSocket upload uses port " + std::to_string(wsUploadPort()) +
                    ". The port in the profile is used only for the status check.");
    return lines;
}

ProbeResult CrossPointWsTransport::probe(const DeviceProfile& profile) {
    // Started before the status request, so that on success the latency covers both the status
    // check and the WebSocket connection. If the status check fails, its own result is returned as
    // it is.
    const auto begun = Clock::now();
    ProbeResult result = fetchDeviceStatus(profile);
    if (!result.ok) return result;
    try {
        if (!wsSupported()) throw noWebSocketError();
        const int port = wsUploadPort();
        {
            // The block closes the test connection before the result is put together; no START is
            // sent over it.
            WsConnection connection(profile.host, nullptr);
            wsConnect(connection, port);
        }
        // Parsing without exceptions gives a discarded value for bad text, which the next line
        // turns into an empty object, so wsPort can be added in either case.
        auto info = nlohmann::json::parse(result.info, nullptr, false);
        if (!info.is_object()) info = nlohmann::json::object();
        info["wsPort"] = port;
        result.info = info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const NetError& e) {
        // A reader that answers the status request but not the WebSocket fails the probe, while
        // info keeps the status text.
        result.ok = false;
        result.error = e.transferError();
    }
    result.latencyMs = static_cast<int32_t>(elapsedMs(begun));
    return result;
}

TransferResult CrossPointWsTransport::send(const DeviceProfile& profile, const OutputFile& file,
                                           const ProgressCallback& progress, const CancelFlag* cancel) {
    return runTransfer(file, progress, [&] { return wsUpload(profile, file, progress, cancel); });
}

}  // namespace qb::net::detail
