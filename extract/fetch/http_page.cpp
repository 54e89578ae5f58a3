#include "extract/fetch/http.h"

#include "core/helpers.h"
#include "extract/fetch/content_type.h"
#include "extract/text/charset.h"

#include <exception>

namespace qb::extract {
namespace detail {
namespace {

// A byte-order mark decides the encoding on its own; nothing may be put in front of it.
bool startsWithByteOrderMark(const std::string& body) {
    if (body.size() >= 3 && body.compare(0, 3, "\xEF\xBB\xBF") == 0) return true;
    if (body.size() >= 2 && (body.compare(0, 2, "\xFF\xFE") == 0 || body.compare(0, 2, "\xFE\xFF") == 0))
        return true;
    return false;
}

// The order of UTF-16 named by a server, "UTF-16LE" or "UTF-16BE" (a name without one is read
// little-endian, as browsers do); "" for any other charset.
std::string utf16OrderOf(const std::string& charset) {
    if (charset == "utf-16be" || charset == "unicodefffe") return "UTF-16BE";
    if (charset == "utf-16" || charset == "utf-16le" || charset == "unicode" || charset == "unicodefeff" ||
        charset == "ucs-2" || charset == "iso-10646-ucs-2" || charset == "csunicode")
        return "UTF-16LE";
    return {};
}

}  // namespace

void addCharsetPrefix(HttpResult& page) {
    if (!page.ok) return;
    if (qb::toLowerAscii(page.contentType).find("html") == std::string::npos) return;
    const std::string charset = charsetOf(page.contentType);
    if (charset.empty() || charset == "utf-8" || charset == "utf8") return;
    if (startsWithByteOrderMark(page.body)) return;
    // A page's own declaration of UTF-16 cannot be read, so the body gets the byte-order mark
    // that names its order.
    if (const std::string order = utf16OrderOf(charset); !order.empty()) {
        page.body.insert(0, order == "UTF-16BE" ? "\xFE\xFF" : "\xFF\xFE");
        return;
    }

    if (qb::toLowerAscii(page.body.substr(0, 4096)).find("charset") != std::string::npos) return;

    page.body.insert(0, "<meta charset=\"" + charset + "\">");
}

}  // namespace detail

void decodeTextBody(HttpResult& answer) {
    const std::string named = charsetOf(answer.contentType);
    if (named.empty() || detail::startsWithByteOrderMark(answer.body)) return;
    std::string charset = detail::utf16OrderOf(named);
    if (charset.empty()) charset = detail::namedCharsetFor(answer.body, named);
    // Extraction reads a body named UTF-8, or in a charset the system cannot decode, as it reads a file.
    if (charset.empty() || charset == "UTF-8") return;
    answer.body = detail::decodeToUtf8(answer.body, charset);
}

HttpResult fetchPage(const std::string& url, const CancelTest* cancel, int timeoutSeconds) {
    try {
        HttpResult page = httpFetch(url, cancel, timeoutSeconds, kPageAccept, false, nullptr);
        detail::addCharsetPrefix(page);
        return page;
    } catch (const std::exception& e) {
        HttpResult failed;
        failed.error = e.what();
        return failed;
    }
}

}  // namespace qb::extract
