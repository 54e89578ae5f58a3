#include "extract/fetch/web_page_check.h"

#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "core/helpers.h"
#include "extract/fetch/content_type.h"

namespace qb::extract {
namespace {

// Text of any kind, and XML or JSON documents (XHTML, feeds); not pictures such as SVG.
bool isPageType(const std::string& type) {
    if (type.starts_with("text/")) return true;
    if (!type.starts_with("application/")) return false;
    const std::string subtype = type.substr(type.find('/') + 1);
    return subtype == "xml" || subtype == "json" || subtype.ends_with("+xml") || subtype.ends_with("+json");
}

// Pictures, sound, video, fonts, PDF and archives, whatever their bytes.
bool isNeverPageType(const std::string& type) {
    for (const char* family : {"image/", "audio/", "video/", "font/", "model/"}) {
        if (type.starts_with(family)) return true;
    }
    for (const char* known : {"application/pdf", "application/zip", "application/gzip", "application/x-gzip",
                              "application/x-tar", "application/x-7z-compressed", "application/vnd.rar",
                              "application/x-rar-compressed", "application/x-bzip2", "application/x-xz"}) {
        if (type == known) return true;
    }
    return type.ends_with("+zip");
}

using namespace std::string_view_literals;

// A control byte that no text holds (tab, line and page ends and escape are text's own).
bool isNeverTextByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' && c != '\x1B';
}

bool holdsNeverTextByte(std::string_view bytes) {
    for (char c : bytes)
        if (isNeverTextByte(c)) return true;
    return false;
}

// "%PDF-" with a version such as 1.7, then blanks and a line end.
bool isPdfHeader(std::string_view v) {
    if (!v.starts_with("%PDF-"sv)) return false;
    std::size_t i = 5;
    if (i >= v.size() || !qb::isAsciiDigit(v[i])) return false;
    while (i < v.size() && qb::isAsciiDigit(v[i])) ++i;
    if (i >= v.size() || v[i] != '.') return false;
    if (++i >= v.size() || !qb::isAsciiDigit(v[i])) return false;
    while (i < v.size() && qb::isAsciiDigit(v[i])) ++i;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    return i < v.size() && (v[i] == '\n' || v[i] == '\r');
}

bool isOneOf(std::string_view v, std::size_t at, std::initializer_list<std::string_view> tags) {
    for (std::string_view tag : tags)
        if (v.size() >= at + tag.size() && v.substr(at, tag.size()) == tag) return true;
    return false;
}

// The sfnt versions a WOFF or WOFF2 file wraps (a collection only in WOFF2).
constexpr std::string_view kFontFlavours[] = {"\0\x01\0\0"sv, "OTTO"sv, "true"sv, "ttcf"sv};

// True for bytes that start as a known file of another kind. A signature counts only with
// the structure such files have, or beside bytes that text never holds: a note that starts
// with "RIFF is..." or "%PDF-1.7 is..." is text.
bool hasNonPageSignature(const std::string& bytes) {
    const std::string_view v(bytes);
    if (isPdfHeader(v)) return true;
    // Each of these holds a byte that text never holds.
    if (isOneOf(v, 0, {"\x89PNG\r\n\x1A\n"sv, "\xFF\xD8\xFF"sv, "PK\x03\x04"sv, "\x1F\x8B"sv}))
        return true;
    // The logical screen descriptor of a picture of a reasonable size holds such bytes.
    if (isOneOf(v, 0, {"GIF87a"sv, "GIF89a"sv}) && holdsNeverTextByte(v.substr(6, 7))) return true;
    if (v.starts_with("RIFF"sv) && isOneOf(v, 8, {"WEBP"sv, "WAVE"sv, "AVI "sv})) return true;
    // An ISO media file's first box: a size below 16 MiB, then "ftyp".
    if (v.size() >= 8 && v[0] == '\0' && v.substr(4, 4) == "ftyp"sv) return true;
    if (v.starts_with("OggS\0"sv)) return true;
    if (isOneOf(v, 0, {"wOFF"sv, "wOF2"sv}) && v.size() >= 8) {
        for (std::string_view flavour : kFontFlavours)
            if (v.substr(4, 4) == flavour) return true;
    }
    // A font's table count and a collection's version have a high byte of 0.
    if (isOneOf(v, 0, {"OTTO\0"sv, "\0\x01\0\0"sv, "true\0"sv, "ttcf\0\x01"sv, "ttcf\0\x02"sv}))
        return true;
    return false;
}

}  // namespace

bool isBinaryContent(const std::string& bytes) {
    if (hasNonPageSignature(bytes)) return true;
    if (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0) return false;
    return bytes.find('\0') != std::string::npos;
}

void requireWebPage(const HttpResult& answer, const std::string& url) {
    const std::string type = mediaTypeOf(answer.contentType);
    // Bytes that belie a page type are named as binary data, not by that type.
    const bool pageType = isPageType(type);
    if (!hasNonPageSignature(answer.body)) {
        // Any other type (missing, octet-stream, a server's odd name for HTML) leaves it to the bytes.
        if (pageType) return;
        if (!isNeverPageType(type) && !isBinaryContent(answer.body)) return;
    }
    throw std::runtime_error("This is not a web page: " + url + " answered with " +
                             (type.empty() || pageType ? std::string("binary data") : type) + ".");
}

}  // namespace qb::extract
