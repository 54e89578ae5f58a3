#include "extract/web_page_check.h"

#include <stdexcept>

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

}  // namespace

bool isBinaryContent(const std::string& bytes) {
    if (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0) return false;
    return bytes.find('\0') != std::string::npos;
}

void requireWebPage(const HttpResult& answer, const std::string& url) {
    const std::string type = mediaTypeOf(answer.contentType);
    // Any other type (missing, octet-stream, a server's odd name for HTML) leaves it to the bytes.
    if (isPageType(type)) return;
    if (!isNeverPageType(type) && !isBinaryContent(answer.body)) return;
    throw std::runtime_error("This is not a web page: " + url + " answered with " +
                             (type.empty() ? std::string("binary data") : type) + ".");
}

}  // namespace qb::extract
