#include "extract/web_page_check.h"

#include <stdexcept>

#include "core/helpers.h"

namespace qb::extract {
namespace {

// The media type of a Content-Type value: lower case, without parameters and blanks.
std::string mediaTypeOf(const std::string& contentType) {
    return qb::toLowerAscii(qb::trim(contentType.substr(0, contentType.find(';'))));
}

// A type that says nothing about the bytes.
bool isGeneric(const std::string& type) {
    return type.find('/') == std::string::npos || type == "application/octet-stream" ||
           type == "binary/octet-stream";
}

// Text of any kind, and XML or JSON documents (XHTML, feeds); not pictures such as SVG.
bool isPageType(const std::string& type) {
    if (type.starts_with("text/")) return true;
    if (!type.starts_with("application/")) return false;
    const std::string subtype = type.substr(type.find('/') + 1);
    return subtype == "xml" || subtype == "json" || subtype.ends_with("+xml") || subtype.ends_with("+json");
}

}  // namespace

bool isBinaryContent(const std::string& bytes) {
    if (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0) return false;
    return bytes.find('\0') != std::string::npos;
}

void requireWebPage(const HttpResult& answer, const std::string& url) {
    const std::string type = mediaTypeOf(answer.contentType);
    const bool refused = isGeneric(type) ? isBinaryContent(answer.body) : !isPageType(type);
    if (!refused) return;
    throw std::runtime_error("This is not a web page: " + url + " answered with " +
                             (type.empty() ? std::string("binary data") : type) + ".");
}

}  // namespace qb::extract
