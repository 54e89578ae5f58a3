#include "app/platform/clipboard_x11.h"

#include <algorithm>

#include "app/platform/process_run.h"
#include "core/helpers.h"

namespace qb::app {

namespace {

using Clock = std::chrono::steady_clock;

// Browsers' private targets that name the page the selection was copied from.
constexpr const char* kSourceUrlTargets[] = {"chromium/x-source-url", "text/x-moz-url-priv"};

std::chrono::milliseconds leftUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds{0};
}

// The bytes of one target; nothing when it is not offered, no answer came in time or it holds
// more than kMaxClipboardBytes (then tooLarge, when given, is set).
std::optional<std::string> readTarget(const std::string& target, Clock::time_point deadline, bool* tooLarge = nullptr) {
    const auto time = leftUntil(deadline);
    if (time.count() == 0) return std::nullopt;
    ProcessLimits limits;
    limits.quietTimeout = time;
    limits.timeout = time + kClipboardTransferTime;
    limits.maxOutput = kMaxClipboardBytes;
    ProcessResult run = runProcess({"xclip", "-selection", "clipboard", "-o", "-t", target}, limits);
    if (tooLarge) *tooLarge = run.out.size() > limits.maxOutput;
    if (!run.finished || run.exitCode != 0) return std::nullopt;
    return std::move(run.out);
}

std::vector<std::string> targetsUntil(Clock::time_point deadline) {
    std::vector<std::string> targets;
    const auto list = readTarget("TARGETS", deadline);
    if (!list) return targets;
    for (const std::string& line : splitAt(*list, '\n')) {
        std::string name = trim(line);
        if (!name.empty()) targets.push_back(std::move(name));
    }
    return targets;
}

std::string htmlEntryUntil(Clock::time_point deadline) {
    const std::vector<std::string> targets = targetsUntil(deadline);
    const auto offered = [&](const std::string& name) {
        return std::find(targets.begin(), targets.end(), name) != targets.end();
    };
    if (!offered("text/html")) return "";
    const auto html = readTarget("text/html", deadline);
    if (!html) return "";
    std::string sourceUrl;
    // The page address belongs to the HTML that came: its owner has answered, and a large HTML
    // may have taken the rest of the time, so the address gets time of its own.
    const Clock::time_point urlDeadline = std::max(deadline, Clock::now() + kClipboardTimeout / 2);
    for (const char* target : kSourceUrlTargets) {
        if (!offered(target)) continue;
        if (const auto url = readTarget(target, urlDeadline)) sourceUrl = clipboardBytesToText(*url);
        break;
    }
    return makeHtmlEntry(clipboardBytesToText(*html), sourceUrl);
}

}  // namespace

std::vector<std::string> clipboardTargets(std::chrono::milliseconds timeout) {
    return targetsUntil(Clock::now() + timeout);
}

std::optional<std::string> readClipboardTarget(const std::string& target, std::chrono::milliseconds timeout) {
    return readTarget(target, Clock::now() + timeout);
}

ClipboardText readClipboardText(std::chrono::milliseconds timeout) {
    ClipboardText read;
    const std::optional<std::string> bytes = readTarget("UTF8_STRING", Clock::now() + timeout, &read.tooLarge);
    if (bytes) read.text = clipboardBytesToText(*bytes);
    return read;
}

std::string readClipboardHtmlEntry(std::chrono::milliseconds timeout) {
    return htmlEntryUntil(Clock::now() + timeout);
}

ClipboardContent readClipboardHtml(const std::function<std::string()>& plainText, std::chrono::milliseconds timeout) {
    ClipboardContent content;
    const std::string entry = readClipboardHtmlEntry(timeout);
    if (!entry.empty()) content = htmlFromEntry(entry);
    if (content.html.empty()) {
        content = {};
        if (plainText) content.text = plainText();
    }
    return content;
}

}  // namespace qb::app
