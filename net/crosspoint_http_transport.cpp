/*
 * Sends a file to a CrossPoint reader over its HTTP API and reads the reader's status for the
 * connection check. An upload creates the target folder level by level, posts the file, replaces a
 * file of the same name at most once, and then looks the file up in the folder's list to compare
 * sizes. The steps run in this order inside runTransfer, and a step that fails leaves by throwing
 * a NetError. The status check works the same way inside timedProbe.
 */
#include "net/crosspoint_http_transport.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>

#include "core/helpers.h"
#include "core/json_forms.h"
#include "net/device_text.h"
#include "net/reader_file_list.h"

namespace qb::net {

namespace {

// A reader's status is a few hundred bytes.
constexpr std::size_t kMaxStatusBytes = 64 * 1024;

}  // namespace

ProbeResult fetchDeviceStatus(const DeviceProfile& profile, const CancelFlag* cancel) {
    return detail::timedProbe([&] {
        // Prepared up front because two cases end in it: a reply beyond the size limit, and a body
        // that is not a JSON object.
        const detail::NetError notJson(
            detail::kDevice, "The device answered, but /api/status did not return JSON. Is this a CrossPoint device?",
            FailureCause::notReader);
        detail::HttpRequest request;
        request.method = "GET";
        request.url = detail::baseUrl(profile) + "/api/status";
        request.timeoutSec = 15;
        request.cancel = cancel;
        request.maxReplyBytes = kMaxStatusBytes;
        detail::HttpResponse reply;
        try {
            reply = detail::httpRequest(request, profile.host);
        } catch (const detail::ReplyTooLarge&) {
            throw notJson;
        }
        if (!is2xx(reply.status)) {
            detail::NetError e = detail::httpStatusError(reply.status, "The status request", "");
            // A web server without the reader's status page is some other device.
            if (reply.status == 404) e.cause = FailureCause::notReader;
            throw e;
        }
        const auto json = detail::cleanDeviceJson(detail::parseDeviceJson(reply.body));
        if (!json.is_object()) throw notJson;
        // Bytes that are not valid UTF-8 are replaced in the output; the default handler would
        // throw on them.
        return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    });
}

}  // namespace qb::net

namespace qb::net::detail {

namespace {

const char* const kFormHeader = "Content-Type: application/x-www-form-urlencoded";

// A form POST with the short limit of the reader's small requests; form must outlive it.
HttpRequest formPost(const std::string& url, const std::string& form, const CancelFlag* cancel) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {kFormHeader};
    request.body = &form;
    request.timeoutSec = 15;
    request.cancel = cancel;
    return request;
}

}  // namespace

bool isAlreadyExists(const HttpResponse& reply) {
    // The status alone is not enough, since a 400 can stand for another refusal; the text is
    // compared without regard to letter case.
    return reply.status == 400 && toLowerAscii(reply.body).find("already exists") != std::string::npos;
}

CrossPointHttpTransport& CrossPointHttpTransport::instance() {
    static CrossPointHttpTransport transport;
    return transport;
}

std::vector<std::string> CrossPointHttpTransport::hints() const {
    auto lines = addNetworkHints();
    lines.push_back("The device rejects a file with the same name. The app deletes the old file and tries again one time.");
    return lines;
}

ProbeResult CrossPointHttpTransport::probe(const DeviceProfile& profile) { return fetchDeviceStatus(profile); }

TransferResult CrossPointHttpTransport::send(const DeviceProfile& profile, const OutputFile& file,
                                             const ProgressCallback& progress, const CancelFlag* cancel) {
    return runTransfer(file, progress, [&]() -> std::string {
        const std::string base = baseUrl(profile);
        const uint64_t size = file.data.size();
        // The form without the closing slash goes into the queries for upload and list; the full
        // remote path serves the delete request and is the result of the transfer.
        const std::string folder = folderWithoutSlash(profile.targetFolder);
        const std::string remote = remoteFilePath(profile.targetFolder, file.fileName);

        reportProgress(progress, kConnecting, "Connecting to " + profile.host + ":" + std::to_string(profile.port), -1.0,
                       0, 0);

        // One /mkdir per level; the reply does not matter (the level may exist already).
        std::string parent = "/";
        // For the levels Books and New, the first request has the name Books and the path "/", the
        // second the name New and the path "/Books".
        for (const auto& segment : splitPath(profile.targetFolder)) {
            const std::string form = formEncode({{"name", segment}, {"path", parent}});
            try {
                (void)httpRequest(formPost(base + "/mkdir", form, cancel), profile.host);
            } catch (const NetError& e) {
                // These three kinds end the transfer. Other errors are passed over like a refusing
                // status, and the upload then shows whether the folder can be used.
                if (e.kind == kNetwork || e.kind == kNotFound || e.kind == kCancelled) throw;
            }
            // The root already ends in a slash, so joining it like the other levels would give
            // "//Books".
            parent = parent == "/" ? "/" + segment : parent + "/" + segment;
        }

        // The share sent is applied to the file's own size, so the progress stays in file bytes
        // even if the total differs: 550 of 1100 sent, for a file of 1000 bytes, is reported as
        // 0.5 and 500 bytes. Without a total the fraction stays at -1 and the byte count at 0.
        const auto onUpload = [&](uint64_t sent, uint64_t total) {
            double fraction = -1.0;
            uint64_t done = 0;
            if (total > 0) {
                fraction = static_cast<double>(sent) / static_cast<double>(total);
                if (fraction > 1.0) fraction = 1.0;
                if (fraction >= 0.0) done = static_cast<uint64_t>(static_cast<double>(size) * fraction);
            }
            reportProgress(progress, kUploading, "", fraction, done, size);
        };
        // Builds a new request on each call, so that the second attempt after a delete starts from
        // the beginning with its progress back at 0.
        const auto upload = [&]() {
            reportProgress(progress, kUploading, "Uploading " + file.fileName, 0.0, 0, size);
            HttpRequest request;
            request.method = "POST";
            request.url = base + "/upload?path=" + percentEncode(folder);
            request.multipartData = &file.data;
            request.fileName = file.fileName;
            request.mimeType = file.mimeType;
            request.timeoutSec = 0;
            request.cancel = cancel;
            request.onUploadProgress = onUpload;
            return httpRequest(request, profile.host);
        };

        HttpResponse reply = upload();
        if (isAlreadyExists(reply)) {
            reportProgress(progress, kUploading, "The file exists on the device. Replacing it.", 0.0, 0, size);
            // The form field holds the text of a JSON array, here with a single path, such as
            // ["/Books/a.epub"].
            const std::string paths = nlohmann::json::array({remote}).dump(-1, ' ', false,
                                                                            nlohmann::json::error_handler_t::replace);
            const std::string form = formEncode({{"paths", paths}});
            const HttpResponse deleted = httpRequest(formPost(base + "/delete", form, cancel), profile.host);
            // While the old file is still there, a second upload would meet the same refusal, so
            // the transfer ends here with advice for the user.
            if (!is2xx(deleted.status))
                throw NetError(kExists, file.fileName + " already exists on the device, and the device did not delete it (HTTP " +
                                            std::to_string(deleted.status) + "). Rename the file or delete it on the device.");
            // The only second attempt. If the name is still taken, the error is kExists; any other
            // refusal falls through to the general status check below.
            reply = upload();
            if (isAlreadyExists(reply))
                throw NetError(kExists,
                               file.fileName + " already exists on the device. Rename the file or delete it on the device.");
        }
        if (!is2xx(reply.status)) throw httpStatusError(reply.status, "The upload", reply.body);

        reportProgress(progress, kVerifying, "Checking the file on the device", 1.0, size, size);
        HttpRequest listRequest;
        listRequest.method = "GET";
        listRequest.url = base + "/api/files?path=" + percentEncode(folder);
        listRequest.timeoutSec = 15;
        listRequest.cancel = cancel;
        const HttpResponse list = httpRequest(listRequest, profile.host);
        if (!is2xx(list.status)) throw httpStatusError(list.status, "The check after upload", "");

        // The first entry with the file's name that is no folder decides; the list is read
        // in one pass and nothing of it is kept.
        const NetError missing(kDevice, "The upload finished, but " + file.fileName + " is not in " + folder + " on the device.");
        std::optional<ListedFile> decider;
        std::optional<NetError> notUnderstood;
        // The callback returns true to go on to the next entry and false to stop. It leaves its
        // finding in decider or notUnderstood, which are looked at only after the shape of the
        // list.
        const FileListShape shape = readFileList(list.body, [&](const ListedFile& entry) {
            // Checked for each entry reached, before names are compared, because an unreadable
            // name cannot be told apart from the one looked for.
            if (entry.nameNotText) {
                notUnderstood = fileListNotUnderstood("a name that is not text");
                return false;
            }
            if (!entry.hasName || entry.name != file.fileName) return true;
            // Matters only for an entry with the right name; an odd flag on another entry is
            // passed over.
            if (entry.directoryNotFlag) {
                notUnderstood = fileListNotUnderstood("an isDirectory that is neither true nor false");
                return false;
            }
            // A folder may bear the file's name, so the search goes on behind it.
            if (entry.isDirectory) return true;
            decider = entry;
            return false;
        });
        if (shape == FileListShape::notJson) throw NetError(kDevice, "The device returned a file list that is not JSON.");
        if (shape == FileListShape::notArray) throw missing;
        if (notUnderstood) throw *notUnderstood;
        if (!decider) throw missing;
        // The sizes are compared only if the list gives a number; otherwise finding the entry is
        // enough.
        if (decider->size.is_number()) {
            const uint64_t listed = jsonSize(decider->size, NegativeSize::wrap);
            if (listed != size)
                throw NetError(kDevice, "The device reports " + std::to_string(listed) + " bytes, but the file has " +
                                            std::to_string(size) + " bytes. Send the file again.");
        }
        return remote;
    });
}

}  // namespace qb::net::detail
