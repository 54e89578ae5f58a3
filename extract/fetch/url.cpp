/*
 * Splits absolute URLs into parts, joins them again and resolves references with libxml2.
 * Resolution escapes reference and base, lets xmlBuildURI combine them, and sends a web result
 * through parseUrl and formatUrl, so that equal addresses get equal text. The host helpers rest on
 * parseUrl too, while urlScheme reads characters itself because it must also handle texts that
 * parseUrl refuses.
 */
#include "extract/fetch/url.h"

#include <libxml/uri.h>
#include <libxml/xmlmemory.h>

#include <memory>

#include "core/helpers.h"

namespace qb::extract::detail {
namespace {

bool isSchemeChar(char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.'; }

// Square brackets and the colon are not in the list, because a literal such as [::1] keeps them in
// its host.
bool isForbiddenHostChar(char c) {
    switch (c) {
        case ' ': case '#': case '%': case '/': case '<': case '>': case '?': case '@':
        case '\\': case '^': case '|': case '\t': case '\r': case '\n': case '\0':
            return true;
        default:
            return false;
    }
}

bool isWebScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// Digits only, leading zeros removed, at most 65535; the default port of the scheme becomes empty.
bool canonicalPort(const std::string& scheme, std::string& port) {
    if (port.empty()) return true;
    for (char c : port) {
        if (!isAsciiDigit(c)) return false;
    }
    std::size_t first = port.find_first_not_of('0');
    // "0080" becomes "80", which is then dropped for http; "000" becomes "0".
    port = first == std::string::npos ? std::string("0") : port.substr(first);
    // Checking the length first keeps the number within the range of std::stoul, which would throw
    // on a longer one.
    if (port.size() > 5) return false;
    if (std::stoul(port) > 65535) return false;
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
    return true;
}

// libxml2 allocates the string that xmlBuildURI returns, so it must go back through xmlFree and
// not through delete.
struct XmlCharFree {
    void operator()(xmlChar* p) const { xmlFree(p); }
};

}  // namespace

std::optional<ParsedUrl> parseUrl(const std::string& text) {
    std::size_t sep = text.find("://");
    // Refusing an empty scheme here is what makes reading scheme[0] below valid.
    if (sep == std::string::npos || sep == 0) return std::nullopt;

    ParsedUrl url;
    url.scheme = qb::toLowerAscii(text.substr(0, sep));
    if (!isAsciiLetter(url.scheme[0])) return std::nullopt;
    for (char c : url.scheme) {
        if (!isSchemeChar(c)) return std::nullopt;
    }

    std::string rest = text.substr(sep + 3);
    std::size_t tailStart = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, tailStart);
    std::string tail = tailStart == std::string::npos ? std::string() : rest.substr(tailStart);

    // With the last "@" as the divider, "a@b@host" has the user info "a@b" and the host "host".
    std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        url.userinfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
    }

    std::string port;
    // The colons inside a bracketed literal are no port separators, so the closing bracket is
    // found first: "[::1]:8080" gives the host "[::1]" and the port "8080".
    if (!authority.empty() && authority[0] == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        url.host = authority.substr(0, close + 1);
        std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else {
        std::size_t colon = authority.rfind(':');
        if (colon != std::string::npos) {
            url.host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        } else {
            url.host = authority;
        }
    }

    if (!canonicalPort(url.scheme, port)) return std::nullopt;
    url.port = port;

    url.host = qb::toLowerAscii(url.host);
    for (char c : url.host) {
        if (isForbiddenHostChar(c)) return std::nullopt;
    }

    // The fragment must be cut off before the query is sought, because a "?" after "#" belongs to
    // the fragment: "/a#b?c" has the fragment "b?c" and no query.
    std::size_t hash = tail.find('#');
    if (hash != std::string::npos) {
        url.hasFragment = true;
        url.fragment = tail.substr(hash + 1);
        tail.resize(hash);
    }
    std::size_t question = tail.find('?');
    if (question != std::string::npos) {
        url.hasQuery = true;
        url.query = tail.substr(question + 1);
        tail.resize(question);
    }
    url.path = tail;
    if (url.path.empty() && isWebScheme(url.scheme)) url.path = "/";
    return url;
}

// Writes the parts as they stand, without checks. The two flags decide about "?" and "#", so a URL
// ending in a bare "?" keeps it.
std::string formatUrl(const ParsedUrl& parts) {
    std::string out = parts.scheme;
    out += "://";
    if (!parts.userinfo.empty()) {
        out += parts.userinfo;
        out += '@';
    }
    out += parts.host;
    if (!parts.port.empty()) {
        out += ':';
        out += parts.port;
    }
    out += parts.path;
    if (parts.hasQuery) {
        out += '?';
        out += parts.query;
    }
    if (parts.hasFragment) {
        out += '#';
        out += parts.fragment;
    }
    return out;
}

std::string escapeUrlChars(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // The unsigned value is needed for the comparisons and the table index, since char may be
        // signed. The bytes C3 A9 come out as %C3%A9.
        auto b = static_cast<unsigned char>(ch);
        bool escape = b < 0x21 || b > 0x7E;
        switch (b) {
            case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
                escape = true;
                break;
            default:
                break;
        }
        if (escape) {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string resolveUrl(const std::string& reference, const std::string& base) {
    if (base.empty()) return reference;
    if (reference.empty()) return std::string();
    if (reference[0] == '#') return reference;

    std::string ref = escapeUrlChars(reference);
    std::string escapedBase = escapeUrlChars(base);
    // A reference starting with "//" names a host but no scheme, so it takes the scheme of the
    // base, or https when the base cannot be split.
    if (ref.size() >= 2 && ref[0] == '/' && ref[1] == '/') {
        auto parsedBase = parseUrl(base);
        ref = (parsedBase ? parsedBase->scheme + ":" : std::string("https:")) + ref;
    }

    std::unique_ptr<xmlChar, XmlCharFree> built(xmlBuildURI(
        reinterpret_cast<const xmlChar*>(ref.c_str()), reinterpret_cast<const xmlChar*>(escapedBase.c_str())));
    if (!built) return reference;
    std::string result(reinterpret_cast<const char*>(built.get()));

    auto parsed = parseUrl(result);
    // The round trip lower-cases the host and drops a default port.
    if (parsed && isWebScheme(parsed->scheme)) return formatUrl(*parsed);
    return result;
}

std::optional<std::string> resolveHttpUrl(const std::string& reference, const std::string& base) {
    auto parsedBase = parseUrl(base);
    // The base is checked first because resolveUrl hands the reference back unchanged for an empty
    // base. An anchor also comes back unchanged, and it then fails the second parse.
    if (!parsedBase || !isWebScheme(parsedBase->scheme)) return std::nullopt;
    std::string resolved = resolveUrl(reference, base);
    auto parsed = parseUrl(resolved);
    if (!parsed || !isWebScheme(parsed->scheme)) return std::nullopt;
    return formatUrl(*parsed);
}

std::string urlScheme(const std::string& url) {
    std::size_t i = 0;
    while (i < url.size() && static_cast<unsigned char>(url[i]) <= 0x20) ++i;
    std::string scheme;
    for (; i < url.size(); ++i) {
        char c = url[i];
        // Skipping these characters inside the scheme makes "mail\tto:x" read as "mailto".
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (c == ':') return scheme.empty() ? std::string() : qb::toLowerAscii(scheme);
        // A character that cannot be in a scheme before any colon means a relative reference, such
        // as "/a:b" or "?q=a:b".
        if (scheme.empty() ? !isAsciiLetter(c) : !isSchemeChar(c)) return std::string();
        scheme += c;
    }
    return std::string();
}

std::string urlHost(const std::string& url) {
    auto parsed = parseUrl(url);
    return parsed ? parsed->host : std::string();
}

std::string siteHost(const std::string& url) {
    if (url.empty()) return "";
    std::string host = urlHost(url);
    if (host.rfind("www.", 0) == 0) host.erase(0, 4);
    return host;
}

}  // namespace qb::extract::detail
