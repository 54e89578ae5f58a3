/*
 * Stores one file on a WebDAV server and then compares the size the server reports with the size
 * of the bytes sent. probe is the light variant: a single request whose reply headers come back as
 * JSON text. send runs its steps in a lambda given to runTransfer; a failed step throws and so
 * skips the later ones. The order matters, because the folders have to be there before the file is
 * written and the size check needs the stored file.
 */
#include "net/webdav_transport.h"

#include <nlohmann/json.hpp>

#include "net/device_text.h"

namespace qb::net::detail {

// Stores the cancel pointer itself, so the flag has to outlive the request. Null is allowed; probe
// passes it.
HttpRequest makeRequest(const DeviceProfile& profile, const std::string& method, const std::string& url,
                        const CancelFlag* cancel) {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.username = profile.username;
    request.password = profile.password;
    request.cancel = cancel;
    return request;
}

WebDavTransport& WebDavTransport::instance() {
    // Built on the first call; the language makes that initialisation safe when several threads
    // arrive at once.
    static WebDavTransport transport;
    return transport;
}

std::vector<std::string> WebDavTransport::hints() const {
    auto lines = addNetworkHints();
    lines.push_back("WebDAV replaces a file with the same name.");
    return lines;
}

ProbeResult WebDavTransport::probe(const DeviceProfile& profile) {
    return timedProbe([&] {
        const HttpResponse reply =
            httpRequest(makeRequest(profile, "OPTIONS", baseUrl(profile) + "/", nullptr), profile.host);
        // Stricter than send, which goes on after an OPTIONS reply such as 404 or 500.
        if (!is2xx(reply.status)) throw httpStatusError(reply.status, "The WebDAV check", "");
        nlohmann::json info = nlohmann::json::object();
        info["allow"] = cleanDeviceText(headerValue(reply, "allow"));
        info["dav"] = cleanDeviceText(headerValue(reply, "dav"));
        info["status"] = reply.status;
        return info.dump();
    });
}

TransferResult WebDavTransport::send(const DeviceProfile& profile, const OutputFile& file,
                                     const ProgressCallback& progress, const CancelFlag* cancel) {
    return runTransfer(file, progress, [&]() -> std::string {
        const std::string base = baseUrl(profile);
        const uint64_t size = file.data.size();
        reportProgress(progress, kConnecting, "Connecting to " + profile.host + ":" + std::to_string(profile.port), -1.0,
                       0, 0);

        const HttpResponse options = httpRequest(makeRequest(profile, "OPTIONS", base + "/", cancel), profile.host);
        // Only refused access ends the upload here. Any other status is passed over, since the
        // requests that follow give their own verdict.
        if (options.status == 401 || options.status == 403)
            throw httpStatusError(options.status, "The connection", "");

        // MKCOL creates one level at a time and needs the parent to exist, so the path grows from
        // the root: segments books and news give /books/ and then /books/news/.
        std::string path = "/";
        for (const auto& segment : splitPath(profile.targetFolder)) {
            path += segment + "/";
            const HttpResponse reply = httpRequest(makeRequest(profile, "MKCOL", base + encodePath(path), cancel), profile.host);
            // 405 is the usual answer for a folder that already exists, so a repeated upload
            // passes through here.
            const int s = reply.status;
            // 423: another upload into this folder holds a lock on it, so it is there; the PUT
            // tells whether the file can be written.
            if (!(is2xx(s) || s == 301 || s == 405 || s == 409 || s == 423))
                throw httpStatusError(s, "Creating the folder " + path, reply.body);
        }

        const std::string remote = remoteFilePath(profile.targetFolder, file.fileName);
        const std::string url = base + encodePath(remote);

        reportProgress(progress, kUploading, "Uploading " + file.fileName, 0.0, 0, size);
        HttpRequest put = makeRequest(profile, "PUT", url, cancel);
        put.streamBody = true;
        put.body = &file.data;  // streamed from the caller's bytes
        put.timeoutSec = 0;
        put.headers = {"Content-Type: " + (file.mimeType.empty() ? std::string("application/octet-stream") : file.mimeType)};
        put.onUploadProgress = [&](uint64_t sent, uint64_t total) {
            // 512 of 2048 bytes gives 0.25. A total of 0 would mean dividing by zero, so -1.0 is
            // reported instead, with the known file size as the total.
            if (total > 0)
                reportProgress(progress, kUploading, "", static_cast<double>(sent) / static_cast<double>(total), sent,
                               total);
            else
                reportProgress(progress, kUploading, "", -1.0, sent, size);
        };
        const HttpResponse stored = httpRequest(put, profile.host);
        if (!is2xx(stored.status)) throw httpStatusError(stored.status, "The upload", stored.body);

        reportProgress(progress, kVerifying, "Checking the file on the device", 1.0, size, size);
        const HttpResponse head = httpRequest(makeRequest(profile, "HEAD", url, cancel), profile.host);
        if (!is2xx(head.status)) throw httpStatusError(head.status, "The check after upload", "");
        const std::string v = headerValue(head, "content-length");
        // A value that is not all digits skips the comparison and the upload counts as done. A
        // reported 1000 for a file of 1024 bytes fails the transfer.
        if (allDigits(v)) {
            const uint64_t reported = std::stoull(v);
            if (reported != size)
                throw NetError(kDevice, "The device reports " + v + " bytes, but the file has " + std::to_string(size) +
                                            " bytes. Send the file again.");
        }
        // The plain path, without the encoding that went into the URL.
        return remote;
    });
}

}  // namespace qb::net::detail
