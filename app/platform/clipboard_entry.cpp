#include "app/platform/clipboard_entry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/helpers.h"
#include "extract/text/charset.h"

namespace qb::app {

namespace {

bool isKeyChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The header: the "Key:Value" lines at the start of the record.
struct Header {
    std::string_view text;  // the header lines
    std::size_t end = 0;    // first byte after them
};

Header readHeader(std::string_view entry) {
    std::size_t pos = 0;
    while (pos < entry.size()) {
        std::size_t key = pos;
        while (key < entry.size() && isKeyChar(entry[key])) ++key;
        if (key == pos || key >= entry.size() || entry[key] != ':') break;
        const std::size_t lineEnd = entry.find('\n', key);
        pos = lineEnd == std::string_view::npos ? entry.size() : lineEnd + 1;
    }
    return {entry.substr(0, pos), pos};
}

// The trimmed value of the first header line with that key; nothing when there is none.
std::optional<std::string> headerValue(std::string_view header, std::string_view key) {
    std::size_t pos = 0;
    while (pos < header.size()) {
        std::size_t lineEnd = header.find('\n', pos);
        if (lineEnd == std::string_view::npos) lineEnd = header.size();
        const std::string_view line = header.substr(pos, lineEnd - pos);
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':')
            return trim(std::string(line.substr(key.size() + 1)));
        pos = lineEnd + 1;
    }
    return std::nullopt;
}

// A header number: -1 when missing or empty, else the C library's reading as a 32-bit value
// (so "-1" stays -1 and leading zeros are plain decimals).
std::int32_t headerNumber(std::string_view header, std::string_view key) {
    const auto value = headerValue(header, key);
    if (!value || value->empty()) return -1;
    const unsigned long n = std::strtoul(value->c_str(), nullptr, 10);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
}

bool fits(std::int32_t begin, std::int32_t end, std::int32_t size) { return 0 <= begin && begin < end && end <= size; }

}  // namespace

ClipboardContent htmlFromEntry(std::string_view entry) {
    ClipboardContent result;
    const Header header = readHeader(entry);
    const std::int32_t startHtml = headerNumber(header.text, "StartHTML");
    const std::int32_t endHtml = headerNumber(header.text, "EndHTML");
    const std::int32_t startFragment = headerNumber(header.text, "StartFragment");
    const std::int32_t endFragment = headerNumber(header.text, "EndFragment");
    const auto size = static_cast<std::int32_t>(entry.size() > INT32_MAX ? INT32_MAX : entry.size());
    // The header also ends where the HTML starts: a first page line that looks like a key is page text.
    std::size_t headerEnd = header.end;
    for (const std::int32_t start : {startHtml, startFragment})
        if (start >= 0 && static_cast<std::size_t>(start) < headerEnd) headerEnd = static_cast<std::size_t>(start);

    if (fits(startHtml, endHtml, size)) {
        result.html = entry.substr(startHtml, endHtml - startHtml);
    } else if (fits(startFragment, endFragment, size)) {
        result.html = "<html><body>";
        result.html += entry.substr(startFragment, endFragment - startFragment);
        result.html += "</body></html>";
    } else {
        const std::size_t lt = entry.find('<', headerEnd);
        if (lt != std::string_view::npos) result.html = entry.substr(lt);
    }
    if (trim(result.html).empty()) return {};
    result.sourceUrl = headerValue(entry.substr(0, headerEnd), "SourceURL").value_or("");
    return result;
}

std::string makeHtmlEntry(std::string_view html, std::string_view sourceUrl) {
    const std::string url = trim(std::string(sourceUrl.substr(0, sourceUrl.find_first_of("\r\n"))));
    // Offsets of ten digits each, so the header's length is known before they are written.
    const auto header = [&](std::size_t start, std::size_t end) {
        char line[160];
        std::snprintf(line, sizeof line, "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\n"
                      "StartFragment:%010zu\r\nEndFragment:%010zu\r\n", start, end, start, end);
        std::string text = line;
        if (!url.empty()) text += "SourceURL:" + url + "\r\n";
        return text;
    };
    const std::size_t start = header(0, 0).size();
    return header(start, start + html.size()) + std::string(html);
}

std::string clipboardBytesToText(std::string_view bytes) {
    std::string text;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
        text = extract::detail::decodeToUtf8(std::string(bytes.substr(2)), "UTF-16LE");
    } else if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
        text = extract::detail::decodeToUtf8(std::string(bytes.substr(2)), "UTF-16BE");
    } else if (bytes.size() >= 2 && byte(0) != 0 && byte(1) == 0) {
        // An ASCII first character followed by a zero byte: UTF-16 without a mark.
        text = extract::detail::decodeToUtf8(std::string(bytes), "UTF-16LE");
    } else if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        text = bytes.substr(3);
    } else {
        text = bytes;
    }
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

}  // namespace qb::app
