/*
 * Turns a failed transfer into the title, detail lines and hints that the user reads.
 * explainTransferError sends the folder method to explainOnDrive and any other method to
 * explainOverNetwork, then dropRepeats takes out lines given twice. Both explainers build on the
 * numeric kind, refined by the cause where one is known. unexplainedMessage runs afterwards on the
 * finished result and returns the error's message only if that result does not show it yet.
 */
#include "net/explain_error.h"

#include <algorithm>

#include "net/folder_transport.h"
#include "net/reader_http.h"

namespace qb::net {

namespace {

// general() picks these lines by number, counted from 1, so moving or inserting an entry changes
// the hints of each call that names a number at or after it.
const std::string kGeneral[5] = {
    "Open the File Transfer screen on the reader. The device answers only while this screen is open.",
    "Connect this computer and the reader to the same Wi-Fi network. Click Discover to find the reader IP address.",
    "Use the reader hotspot: join the Wi-Fi network \"CrossPoint-Reader\" and send to 192.168.4.1.",
    std::string("Write to a folder: put the reader in USB Drive mode, connect the cable, and use the Folder method "
                "with the drive root (for example ") +
        kReaderDriveExample + ").",
    "Export the file and copy it to the reader yourself, or upload it on the CrossPoint web page.",
};
const char* const kUseWebDav = "Use the WebDAV method. It replaces a file with the same name.";
const char* const kCheckAddress = "Check the address and the port (80 for CrossPoint).";

// The numbers must lie in 1 to 5, because n - 1 indexes the array directly. The order given is the
// order shown: {4, 5, 1} puts the File Transfer hint last.
std::vector<std::string> general(std::initializer_list<int> numbers) {
    std::vector<std::string> out;
    for (int n : numbers) out.emplace_back(kGeneral[n - 1]);
    return out;
}

// The message first when it says something, then the fixed lines.
std::vector<std::string> messageThen(const std::string& message, std::initializer_list<std::string> lines) {
    std::vector<std::string> out;
    // An empty message adds no blank line; the fixed lines then keep the detail from being empty.
    if (!message.empty()) out.push_back(message);
    out.insert(out.end(), lines);
    return out;
}

// The message, or the fallback when it is empty.
std::string messageOr(const std::string& message, const char* fallback) {
    return message.empty() ? std::string(fallback) : message;
}

FailureHints explainOverNetwork(const TransferError& error) {
    FailureHints h;
    const std::string& message = error.message;
    // The causes are tested before the kind because they say more. An error of kind 0 with the
    // cause unresolved gets "The device was not found", not the broader "Could not reach the
    // device".
    if (error.cause == FailureCause::unresolved) {
        h.title = "The device was not found";
        h.detail = messageThen(message, {"Check that the reader shows the File Transfer screen and is on the same "
                                         "Wi-Fi as this computer."});
        h.hints = general({1, 2, 3, 4, 5});
        return h;
    }
    if (error.cause == FailureCause::timedOut) {
        h.title = "The device did not answer in time";
        h.detail = messageThen(message, {"Wake the reader and open the File Transfer screen.", kCheckAddress});
        h.hints = general({1, 2, 3, 4, 5});
        return h;
    }
    if (error.cause == FailureCause::notReader) {
        h.title = "This device is not a CrossPoint reader";
        h.detail = messageThen(message, {kCheckAddress, "Another device can answer at this address."});
        // Something did answer at the address, so the hints about opening the reader's screen and
        // using its hotspot are left out.
        h.hints = general({2, 4, 5});
        return h;
    }
    // explainOnDrive reads the same numbers, so a kind that changes its meaning must change in
    // both functions.
    switch (error.kind) {
        case 0:
            h.title = "Could not reach the device";
            h.detail = messageThen(
                message, {"The device did not answer, or the connection broke.",
                          "Check that the reader shows the File Transfer screen and is on the same Wi-Fi as this computer.",
                          "Check the host name or IP address. If " + detail::readerHostName() +
                              " does not work, use the IP address shown on the reader.",
                          "A firewall on this computer can block the connection."});
            h.hints = general({1, 2, 3, 4, 5});
            break;
        case 1:
            h.title = "The device or the file location was not found";
            h.detail = messageThen(
                message, {"The device did not answer in time, or it returned \"not found\" (404).",
                          "Check the address and the port (80 for CrossPoint). Wake the reader and open the File Transfer screen.",
                          "Check the target folder. It must start with \"/\"."});
            h.hints = general({1, 2, 3, 4, 5});
            break;
        case 2:
            h.title = "The device refused access";
            // The message is not put into the detail here, nor for kinds 3 and 5.
            // unexplainedMessage still returns it, so a caller can show it separately.
            h.detail = {"The device asked for a username and password (401/403), or the folder is not writable.",
                        "Check the username and password in the device profile. CrossPoint needs none."};
            h.hints = general({4, 5});
            break;
        case 3:
            h.title = "The file already exists on the device";
            h.detail = {"CrossPoint does not replace a file with the same name through this upload.",
                        "Change the file name, delete the old file on the reader, or use WebDAV (it replaces the file)."};
            h.hints = {kUseWebDav};
            // The temporary vector lives until the loop ends, so its strings can be moved out. The
            // WebDAV hint stays first.
            for (auto& line : general({4, 5})) h.hints.push_back(std::move(line));
            break;
        case 4:
            h.title = "This transfer method is not available";
            // The fallback replaces an empty message instead of following it, so the detail holds
            // exactly one line.
            h.detail = {messageOr(message, "This build cannot do this transfer.")};
            h.hints = {kUseWebDav};
            for (auto& line : general({4, 5})) h.hints.push_back(std::move(line));
            break;
        case 5:
            h.title = "The transfer was cancelled";
            h.detail = {"You cancelled the transfer. The file on the device can be incomplete. Send it again."};
            h.hints = general({5});
            break;
        case 6:
            h.title = "The device reported an error";
            h.detail = {messageOr(message, "The device returned an error."),
                        "Check that the SD card has free space and is not read-only. Then send the file again."};
            h.hints = general({4, 5, 1});
            break;
        // Catches any kind outside 0 to 6, so that the title, detail and hints are filled for
        // those too.
        default:
            h.title = "The transfer failed";
            h.detail = {messageOr(message, "An unknown error occurred.")};
            h.hints = general({1, 2, 3, 4, 5});
            break;
    }
    return h;
}

// A folder on a drive: no network, no HTTP status, no reader screen to open.
FailureHints explainOnDrive(const TransferError& error) {
    FailureHints h;
    const std::string& message = error.message;
    // The hints come from the transport itself and are the same for each outcome below; only the
    // title and detail depend on the error.
    h.hints = detail::FolderTransport::instance().hints();
    h.hints.push_back("Export the file and copy it to the reader yourself.");
    // Either the cause or the kind is enough. Kind 6 with the cause folderNotWritable is shown as
    // "The folder is not writable", since that branch comes before the one for kind 6.
    const bool missing = error.cause == FailureCause::folderMissing || error.kind == 1;
    const bool notWritable = error.cause == FailureCause::folderNotWritable || error.kind == 2;
    // Tested first, so a cancelled transfer is reported as cancelled whatever cause it carries.
    if (error.kind == 5) {
        h.title = "The transfer was cancelled";
        h.detail = {"You cancelled the transfer. The file on the drive can be incomplete. Send it again."};
    } else if (missing) {
        h.title = "The folder was not found";
        h.detail = messageThen(message, {"Check that the reader's drive is mounted at the folder of this device."});
    } else if (notWritable) {
        h.title = "The folder is not writable";
        h.detail = messageThen(message, {"Check that the drive is not read-only and has free space."});
    } else if (error.kind == 4) {
        h.title = "This transfer method is not available";
        h.detail = {messageOr(message, "This build cannot do this transfer.")};
    } else if (error.kind == 6) {
        h.title = "The drive reported an error";
        h.detail = {messageOr(message, "The drive returned an error."),
                    "Check that the drive has free space and is not read-only. Then send the file again."};
    } else {
        // Kinds 0 and 3, which have titles of their own over the network, end here unless the
        // cause matched above.
        h.title = "The transfer failed";
        h.detail = {messageOr(message, "An unknown error occurred.")};
    }
    return h;
}

// Each line once: a message that repeats a fixed line is not shown twice.
void dropRepeats(std::vector<std::string>& lines, const std::vector<std::string>& before) {
    // Keeps the first of equal lines and the order of the rest. Lines {A, B, A} with B in before
    // become {A}. The comparison is exact, so a missing full stop makes a different line.
    std::vector<std::string> kept;
    for (std::string& line : lines) {
        const auto seen = [&](const std::vector<std::string>& list) {
            return std::find(list.begin(), list.end(), line) != list.end();
        };
        // The line is moved only after both searches, which still read it through the lambda's
        // reference.
        if (!seen(kept) && !seen(before)) kept.push_back(std::move(line));
    }
    lines = std::move(kept);
}

}  // namespace

FailureHints explainTransferError(const TransferError& error) {
    return explainTransferError(error, TransportMethod::crosspointHttp);
}

FailureHints explainTransferError(const TransferError& error, TransportMethod method) {
    FailureHints h = method == TransportMethod::folder ? explainOnDrive(error) : explainOverNetwork(error);
    // The detail is reduced first and then serves as the list to check the hints against, so a
    // line found in both stays in the detail and leaves the hints.
    dropRepeats(h.detail, {});
    dropRepeats(h.hints, h.detail);
    return h;
}

std::string unexplainedMessage(const TransferError& error, const FailureHints& explained) {
    const std::string& message = error.message;
    // Titles have no full stop while a message may end in one, hence the added ".". For kind 2,
    // "The device refused access." yields an empty string, but the same words without the full
    // stop are returned. The result must come from the same error, or the comparison means
    // nothing.
    if (message.empty() || message == explained.title + "." ||
        std::find(explained.detail.begin(), explained.detail.end(), message) != explained.detail.end())
        return "";
    return message;
}

}  // namespace qb::net
