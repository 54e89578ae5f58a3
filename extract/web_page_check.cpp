#include "extract/web_page_check.h"

#include <stdexcept>
#include <string_view>

#include "core/helpers.h"

namespace qb::extract {
namespace {

// The media type of a Content-Type value: lower case, without parameters and blanks.
std::string mediaTypeOf(const std::string& contentType) {
    return qb::toLowerAscii(qb::trim(contentType.substr(0, contentType.find(';'))));
}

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

// The leading bytes of a kind of file and where they stand.
struct Signature {
    std::size_t offset;
    std::string_view bytes;
};

using namespace std::string_view_literals;

// A font tag is followed by its table count, whose high byte is 0: a text that starts with
// "true" or "OTTO" is no font.
constexpr Signature kSignatures[] = {
    {0, "%PDF-"sv}, {0, "\x89PNG\r\n\x1A\n"sv}, {0, "GIF87a"sv}, {0, "GIF89a"sv}, {0, "\xFF\xD8\xFF"sv},
    {0, "RIFF"sv}, {0, "PK\x03\x04"sv}, {0, "\x1F\x8B"sv}, {4, "ftyp"sv}, {0, "OggS"sv},
    {0, "wOFF"sv}, {0, "wOF2"sv}, {0, "OTTO\0"sv}, {0, "\0\x01\0\0"sv}, {0, "true\0"sv}, {0, "ttcf"sv},
};

// True for bytes that start as a known file of another kind.
bool hasNonPageSignature(const std::string& bytes) {
    const std::string_view view(bytes);
    for (const Signature& s : kSignatures) {
        if (view.size() >= s.offset + s.bytes.size() && view.substr(s.offset, s.bytes.size()) == s.bytes) return true;
    }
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
