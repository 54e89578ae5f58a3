#include "net/explain_error.h"

#include "net/reader_http.h"

namespace qb::net {

namespace {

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

std::vector<std::string> general(std::initializer_list<int> numbers) {
    std::vector<std::string> out;
    for (int n : numbers) out.emplace_back(kGeneral[n - 1]);
    return out;
}

}  // namespace

FailureHints explainTransferError(const TransferError& error) {
    FailureHints h;
    const std::string& message = error.message;
    switch (error.kind) {
        case 0:
            h.title = "Could not reach the device";
            if (!message.empty()) h.detail.push_back(message);
            h.detail.push_back("The device did not answer, or the connection broke.");
            h.detail.push_back("Check that the reader shows the File Transfer screen and is on the same Wi-Fi as this computer.");
            h.detail.push_back("Check the host name or IP address. If " + detail::readerHostName() +
                               " does not work, use the IP address shown on the reader.");
            h.detail.push_back("A firewall on this computer can block the connection.");
            h.hints = general({1, 2, 3, 4, 5});
            break;
        case 1:
            h.title = "The device or the file location was not found";
            if (!message.empty()) h.detail.push_back(message);
            h.detail.push_back("The device did not answer in time, or it returned \"not found\" (404).");
            h.detail.push_back("Check the address and the port (80 for CrossPoint). Wake the reader and open the File Transfer screen.");
            h.detail.push_back("Check the target folder. It must start with \"/\".");
            h.hints = general({1, 2, 3, 4, 5});
            break;
        case 2:
            h.title = "The device refused access";
            h.detail = {"The device asked for a username and password (401/403), or the folder is not writable.",
                        "Check the username and password in the device profile. CrossPoint needs none."};
            h.hints = general({4, 5});
            break;
        case 3:
            h.title = "The file already exists on the device";
            h.detail = {"CrossPoint does not replace a file with the same name through this upload.",
                        "Change the file name, delete the old file on the reader, or use WebDAV (it replaces the file)."};
            h.hints = {kUseWebDav};
            for (auto& line : general({4, 5})) h.hints.push_back(std::move(line));
            break;
        case 4:
            h.title = "This transfer method is not available";
            h.detail = {message.empty() ? std::string("This build cannot do this transfer.") : message};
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
            h.detail = {message.empty() ? std::string("The device returned an error.") : message,
                        "Check that the SD card has free space and is not read-only. Then send the file again."};
            h.hints = general({4, 5, 1});
            break;
        default:
            h.title = "The transfer failed";
            h.detail = {message.empty() ? std::string("An unknown error occurred.") : message};
            h.hints = general({1, 2, 3, 4, 5});
            break;
    }
    return h;
}

}  // namespace qb::net
