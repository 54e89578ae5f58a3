/*
 * Turns byte counts, enum values and refusal reasons into the English texts shown to the user. The
 * functions build their string from the arguments alone, so they share no state and can be called
 * in any order. The label switches have no default case: a value that matches no enumerator leaves
 * the switch and gets its text from the return below it.
 */
#include "app/core/labels.h"

#include <cstdio>

namespace qb::app {

std::string formatBytes(std::uint64_t bytes) {
    // The longest result fits: the largest 64-bit count is about 17592186044416.00 MB, 20
    // characters and the terminator.
    char text[32];
    // 1023 gives "1023 B", 1536 gives "1.5 KB" and 1048576 gives "1.00 MB".
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 1048576)
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / 1048576.0);
    return text;
}

std::string transportMethodLabel(TransportMethod method) {
    switch (method) {
        case TransportMethod::webdav: return "WebDAV (port 80, overwrites)";
        case TransportMethod::crosspointHttp: return "CrossPoint HTTP upload";
        case TransportMethod::crosspointWs: return "CrossPoint WebSocket (port 81)";
        case TransportMethod::folder: return "Local folder (USB drive)";
        case TransportMethod::ble: return "Bluetooth (Ostrel, simulated)";
    }
    return transportMethodName(method);
}

std::string outputFormatLabel(OutputFormat format) {
    switch (format) {
        case OutputFormat::epub: return "EPUB";
        case OutputFormat::html: return "HTML";
        case OutputFormat::txt: return "TXT";
        case OutputFormat::md: return "Markdown";
        case OutputFormat::zip: return "ZIP";
    }
    return outputFormatName(format);
}

std::string transferPhaseLabel(TransferPhase phase) {
    switch (phase) {
        case TransferPhase::idle: return "Idle";
        case TransferPhase::connecting: return "Connecting";
        case TransferPhase::uploading: return "Uploading";
        case TransferPhase::verifying: return "Verifying";
        case TransferPhase::complete: return "Complete";
        case TransferPhase::failed: return "Failed";
    }
    return "Idle";
}

std::string fileRefusalText(FileRefusal why, const std::string& path, std::uint64_t maxBytes) {
    switch (why) {
        case FileRefusal::notRegular: return "This is not a regular file: " + path;
        case FileRefusal::tooLarge:
            // The shift divides by 1048576 and drops the remainder, so 52428800 reads as 50 and a
            // limit below 1 MiB would read as 0.
            return "The file is too large (more than " + std::to_string(maxBytes >> 20) + " MiB): " + path;
        case FileRefusal::none:
        case FileRefusal::unreadable: break;
    }
    // none shares this sentence with unreadable, so the function returns a text for it too.
    return "Cannot read the file: " + path;
}

std::string clipboardTooLargeText(std::uint64_t maxBytes) {
    return "The clipboard's text is too large (more than " + std::to_string(maxBytes >> 20) + " MiB).";
}

}  // namespace qb::app
