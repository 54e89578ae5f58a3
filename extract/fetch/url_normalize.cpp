/*
 * Turns typed or pasted address text into one canonical http or https URL, or into nothing, and
 * reads Wikipedia addresses. Both Wikipedia functions run normalizeUrl first and parse its result
 * again, so they see a lower-case host and a filtered query. isWikipediaArticleUrl tests only host
 * and path prefix, while parseWikipediaUrl must also find a language and a title and can therefore
 * refuse an address that the other accepts.
 */
#include "extract/fetch/url_normalize.h"

#include <set>
#include <string_view>

#include "core/helpers.h"
#include "extract/fetch/url.h"
#include "extract/fetch/url_query.h"
#include "extract/text/text_utils.h"

namespace qb::extract {
namespace {

using detail::formatUrl;
using detail::parseUrl;
using detail::percentDecode;


// Matches /^[a-z][a-z0-9+.-]*:\/\//i: a scheme followed by "://".
bool hasSchemePrefix(std::string_view text) {
    if (text.empty() || !isAsciiLetter(text[0])) return false;
    std::size_t i = 1;
    while (i < text.size() &&
           (isAsciiLetter(text[i]) || isAsciiDigit(text[i]) || text[i] == '+' || text[i] == '.' || text[i] == '-')) {
        ++i;
    }
    return text.substr(i, 3) == "://";
}

// Matches /^(javascript|data|mailto|file|about|blob|vbscript|ftp|tel):/i.
bool hasUnsafeScheme(std::string_view text) {
    static constexpr std::string_view kUnsafe[] = {"javascript", "data", "mailto", "file", "about",
                                                   "blob",       "vbscript", "ftp", "tel"};
    for (std::string_view scheme : kUnsafe) {
        if (text.size() > scheme.size() && text[scheme.size()] == ':' &&
            qb::toLowerAscii(std::string(text.substr(0, scheme.size()))) == scheme) {
            return true;
        }
    }
    return false;
}

bool isTrackingKey(const std::string& key) {
    static const std::set<std::string> kTracking = {
        "fbclid",     "gclid",    "dclid",       "gbraid", "wbraid",  "msclkid", "yclid",
        "twclid",     "igshid",   "mc_cid",      "mc_eid", "_hsenc",  "_hsmi",   "mkt_tok",
        "oly_anon_id", "oly_enc_id", "vero_id",  "wickedid", "ref_src", "spm",   "__s",
        "s_cid",      "cmpid",    "ncid",        "sr_share"};
    // The "utm_" test covers a whole family of keys, while the names in the set must equal the key
    // exactly.
    if (key.starts_with("utm_")) return true;
    return kTracking.count(key) > 0;
}

std::string withoutTrackingParams(const std::string& query) { return detail::withoutQueryPieces(query, isTrackingKey); }

// Matches /(^|\.)wikipedia\.org$/ against a lower-case host.
bool isWikipediaHost(const std::string& host) {
    const std::string domain = kWikipediaDomain;
    // The dot in front of the domain keeps out hosts that merely end in the same letters, such as
    // "notwikipedia.org".
    return host == domain || host.ends_with("." + domain);
}

bool isLanguageLabel(std::string_view label) {
    if (label.empty()) return false;
    for (char c : label) {
        if (!isAsciiLetter(c) && c != '-') return false;
    }
    return true;
}

// Matches /^(?:([a-z-]+)\.)?(?:m\.)?wikipedia\.org$/i against the whole host and gives the first
// group: nullopt when the host does not match, an empty string when the group took no part.
// The optional language group is tried first, so "m.wikipedia.org" yields the group "m".
std::optional<std::string> languageOfHost(const std::string& host) {
    const std::string domain = kWikipediaDomain;
    if (host == domain) return std::string();
    if (!host.ends_with("." + domain)) return std::nullopt;
    std::string_view prefix(host.data(), host.size() - domain.size() - 1);
    if (isLanguageLabel(prefix)) return std::string(prefix);
    // The prefix "en.m" is no label because of its dot, so it gets here and gives "en". A prefix
    // such as "a.b" fits neither form and is refused.
    if (prefix.ends_with(".m") && isLanguageLabel(prefix.substr(0, prefix.size() - 2))) {
        return std::string(prefix.substr(0, prefix.size() - 2));
    }
    return std::nullopt;
}

std::string titleFromQuery(const std::string& query) {
    for (const std::string& piece : detail::queryPieces(query)) {
        if (piece.find('=') == std::string::npos) continue;
        // The first title parameter decides, even if its value is empty.
        if (detail::queryPieceKey(piece) == "title") return detail::queryPieceValue(piece);
    }
    return std::string();
}

}  // namespace

bool startsWithWebScheme(std::string_view text) {
    // Cutting the text first means that only a few characters are copied, however long the content
    // is.
    return detail::startsWithNoCase(std::string(text.substr(0, 8)), "https://") ||
           detail::startsWithNoCase(std::string(text.substr(0, 7)), "http://");
}

std::optional<std::string> normalizeUrl(const std::string& text) {
    std::string url = qb::trim(text);
    if (url.empty()) return std::nullopt;
    for (std::size_t i = 0; i < url.size(); ++i) {
        std::size_t len = 0;
        if (detail::isSpaceAt(url, i, len)) return std::nullopt;
    }

    if (url.starts_with("//")) {
        url = "https:" + url;
    } else if (!hasSchemePrefix(url)) {
        if (hasUnsafeScheme(url)) return std::nullopt;
        url = "https://" + url;
    }

    auto parts = parseUrl(url);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return std::nullopt;

    const std::string& host = parts->host;
    if (host.empty()) return std::nullopt;
    // A single word like "readme" is no host, but localhost and bracketed literals are accepted
    // without a dot.
    if (host.find('.') == std::string::npos && host != "localhost" && host[0] != '[') return std::nullopt;
    if (host[0] == '.' || host.find("..") != std::string::npos) return std::nullopt;

    if (parts->hasQuery) {
        parts->query = withoutTrackingParams(parts->query);
        // When filtering leaves nothing, the "?" goes too, so addresses that differ only in
        // tracking parameters come out equal.
        parts->hasQuery = !parts->query.empty();
    }
    return formatUrl(*parts);
}

bool isWikipediaArticleUrl(const std::string& text) {
    auto url = normalizeUrl(text);
    if (!url) return false;
    auto parts = parseUrl(*url);
    if (!parts || !isWikipediaHost(parts->host)) return false;
    return parts->path.starts_with("/wiki/") || parts->path.starts_with("/w/index.php");
}

std::optional<WikiPageRef> parseWikipediaUrl(const std::string& text) {
    auto url = normalizeUrl(text);
    if (!url) return std::nullopt;
    auto parts = parseUrl(*url);
    if (!parts) return std::nullopt;

    auto group = languageOfHost(parts->host);
    if (!group) return std::nullopt;
    std::string lang = qb::toLowerAscii(*group);
    // The bare domain gives an empty group and "m.wikipedia.org" gives "m"; neither names a
    // language, so both stand for English.
    if (lang.empty() || lang == "m") lang = "en";

    std::string raw;
    // "/wiki/" has six characters. With nothing after it, the title is sought in the query, as for
    // any other path.
    if (parts->path.starts_with("/wiki/") && parts->path.size() > 6) {
        raw = parts->path.substr(6);
    } else {
        raw = titleFromQuery(parts->query);
    }
    if (raw.empty()) return std::nullopt;

    std::string title = percentDecode(raw, false);
    for (char& c : title) {
        if (c == '_') c = ' ';
    }
    // parseUrl has already cut off a literal fragment, so a "#" here came from an escape: "A%23b"
    // gives the title "A". That is why the cut follows the decoding.
    std::size_t hash = title.find('#');
    if (hash != std::string::npos) title.resize(hash);
    if (qb::trim(title).empty()) return std::nullopt;

    // The host is rebuilt from the language, so "en.m.wikipedia.org" leads to "en.wikipedia.org".
    return WikiPageRef{lang, title, lang + "." + kWikipediaDomain};
}

}  // namespace qb::extract
