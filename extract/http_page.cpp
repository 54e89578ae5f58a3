#include "extract/http.h"

#include "core/helpers.h"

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

}  // namespace

void addCharsetPrefix(HttpResult& page) {
    if (!page.ok) return;
    const std::string type = qb::toLowerAscii(page.contentType);
    const size_t at = type.find("charset=");
    if (type.find("html") == std::string::npos || at == std::string::npos) return;

    std::string charset = type.substr(at + 8);
    charset = charset.substr(0, charset.find_first_of("; "));
    if (!charset.empty() && (charset.front() == '"' || charset.front() == '\'')) charset.erase(0, 1);
    if (charset.empty()) return;
    if (charset.back() == '"' || charset.back() == '\'') charset.pop_back();
    if (charset.empty()) return;
    if (charset == "utf-8" || charset == "utf8") return;
    if (startsWithByteOrderMark(page.body)) return;
    // UTF-16 named by the server is honoured, as browsers do; a page's own declaration of it
    // cannot be read, so the body gets the byte-order mark that names its order.
    if (charset == "utf-16be" || charset == "unicodefffe") {
        page.body.insert(0, "\xFE\xFF");
        return;
    }
    if (charset == "utf-16" || charset == "utf-16le" || charset == "unicode" || charset == "unicodefeff" ||
        charset == "ucs-2" || charset == "iso-10646-ucs-2" || charset == "csunicode") {
        page.body.insert(0, "\xFF\xFE");
        return;
    }

    if (qb::toLowerAscii(page.body.substr(0, 4096)).find("charset") != std::string::npos) return;

    page.body.insert(0, "<meta charset=\"" + charset + "\">");
}

}  // namespace detail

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
