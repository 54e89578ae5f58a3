#pragma once
// The X11 CLIPBOARD selection read through xclip, each read bounded in time.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/clipboard_entry.h"

namespace qb::app {

// How long one paste may wait for the clipboard's owner, all reads together (as long as other
// toolkits wait: a loaded machine may take a second or two to start the reader). An owner that
// is handing over a large text may go on past it for kClipboardTransferTime, as long as it
// never stops for this long.
inline constexpr std::chrono::milliseconds kClipboardTimeout{5000};
inline constexpr std::chrono::milliseconds kClipboardTransferTime{10000};

// The most bytes one read of a clipboard target takes; a larger one is refused.
inline constexpr std::size_t kMaxClipboardBytes = std::size_t{64} << 20;

// The targets (formats) the clipboard's owner offers; empty when there is no owner, no
// xclip or no answer in time.
std::vector<std::string> clipboardTargets(std::chrono::milliseconds timeout = kClipboardTimeout);

// The raw bytes of one target; nothing when it is not offered or no answer came in time.
std::optional<std::string> readClipboardTarget(const std::string& target,
                                               std::chrono::milliseconds timeout = kClipboardTimeout);

// What a read of the clipboard's plain text gave.
struct ClipboardText {
    // Its UTF8_STRING, decoded as the clipboard's text is; nothing when it offers none, no
    // answer came in time or it is too large.
    std::optional<std::string> text;
    // It holds more than kMaxClipboardBytes.
    bool tooLarge = false;
};

ClipboardText readClipboardText(std::chrono::milliseconds timeout = kClipboardTimeout);

// The clipboard's "text/html" as an HTML record, with the page address from the browser's own
// source target (Chromium's or Firefox's) as its SourceURL; "" when there is no HTML.
std::string readClipboardHtmlEntry(std::chrono::milliseconds timeout = kClipboardTimeout);

// The richest form of the clipboard: its HTML with the page address, or else the plain text
// that plainText returns (the window reads it through SDL). Never throws for clipboard trouble.
ClipboardContent readClipboardHtml(const std::function<std::string()>& plainText,
                                   std::chrono::milliseconds timeout = kClipboardTimeout);

}  // namespace qb::app
