/*
 * Turns titles into file-name stems and web links into one comparable form, and tells a URL's bare
 * host and whether its path ends like a file's. A title is decoded to code points, each one is
 * folded through slugForm, and the accepted forms are joined into words. A link passes a scheme
 * check, is resolved and parsed, loses the parts that do not matter for identity and is formatted
 * again. The only state is constant tables and patterns, the patterns built on first use.
 */
#include "spider/link_urls.h"

#include "spider/patterns.h"

#include "core/helpers.h"
#include "extract/fetch/url.h"
#include "extract/fetch/url_query.h"
#include "spider/utf8.h"

#include <set>

namespace qb::spider {
namespace {

// ASCII forms of U+00C0 to U+00FF; "" separates words.
const char* const kLatin1[64] = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",   // C0-CF
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss", // D0-DF
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",   // E0-EF
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y",  // F0-FF
};

// ASCII forms of U+0100 to U+017F by range.
struct SlugRange {
    char32_t first;
    char32_t last;
    const char* form;
};
// The inclusive ranges cover the block without gaps. An empty form makes the character a word
// break, as in kLatin1.
const SlugRange kLatinExtendedA[] = {
    {0x100, 0x105, "a"}, {0x106, 0x10D, "c"}, {0x10E, 0x111, "d"}, {0x112, 0x11B, "e"}, {0x11C, 0x123, "g"},
    {0x124, 0x127, "h"}, {0x128, 0x131, "i"}, {0x132, 0x133, ""},  {0x134, 0x135, "j"}, {0x136, 0x137, "k"},
    {0x138, 0x138, ""},  {0x139, 0x13E, "l"}, {0x13F, 0x140, ""},  {0x141, 0x142, "l"}, {0x143, 0x148, "n"},
    {0x149, 0x149, ""},  {0x14A, 0x14B, "n"}, {0x14C, 0x151, "o"}, {0x152, 0x153, "oe"}, {0x154, 0x159, "r"},
    {0x15A, 0x161, "s"}, {0x162, 0x167, "t"}, {0x168, 0x173, "u"}, {0x174, 0x175, "w"}, {0x176, 0x178, "y"},
    {0x179, 0x17E, "z"}, {0x17F, 0x17F, ""},
};

// Tables are indexed by distance from the block start: U+00E9 reads entry 0xE9 - 0xC0 = 41, "e".
// ASCII punctuation comes back as itself and is turned away later by isSlugWord.
std::string slugForm(char32_t cp) {
    if (cp < 0x80) return std::string(1, static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
    if (cp >= 0xC0 && cp <= 0xFF) return kLatin1[cp - 0xC0];
    if (cp >= 0x100 && cp <= 0x17F)
        for (const SlugRange& r : kLatinExtendedA)
            if (cp >= r.first && cp <= r.last) return r.form;
    return "";
}

bool isSlugWord(const std::string& form) {
    if (form.empty()) return false;
    for (char c : form)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

const std::regex& unsafeSchemePattern() {
    static const std::regex re = detail::icasePattern("^(javascript|vbscript|data|mailto|tel|file|blob|about):");
    return re;
}

const std::regex& filePattern() {
    static const std::regex re = detail::icasePattern(
        "\\.(pdf|jpe?g|png|gif|webp|svg|bmp|ico|zip|gz|tgz|rar|7z|mp3|mp4|m4a|ogg|wav|webm|mov|avi|exe|dmg|apk|docx?|"
        "xlsx?|pptx?|epub|mobi|css|js|json|xml|rss|atom)$");
    return re;
}

// The "utm_" family matches by prefix, the other keys only as a whole and in lower case.
bool isTrackingKey(const std::string& key) {
    static const std::set<std::string> keys = {"fbclid", "gclid",  "dclid",   "msclkid",
                                               "mc_cid", "mc_eid", "ref_src", "igshid"};
    return key.compare(0, 4, "utm_") == 0 || keys.count(key) > 0;
}

}  // namespace

std::string pageSlug(const std::string& title) {
    std::string slug;
    bool pending = false;
    for (char32_t cp : utf8Decode(title)) {
        // Combining marks are passed over without ending the word, so "e" followed by U+0301 gives
        // plain "e".
        if (cp >= 0x300 && cp <= 0x36F) continue;
        const std::string form = slugForm(cp);
        if (!isSlugWord(form)) {
            pending = true;
            continue;
        }
        // The separator is written only once a further word arrives, so runs of breaks collapse
        // and none leads or trails: "C++ (language)" gives "c_language".
        if (pending && !slug.empty()) slug += '_';
        pending = false;
        slug += form;
    }
    // The slug is pure ASCII here, so a cut by bytes cannot split a character. It can end on a
    // separator, which the loop then removes.
    if (slug.size() > 48) slug.resize(48);
    while (!slug.empty() && slug.back() == '_') slug.pop_back();
    return slug.empty() ? "page" : slug;
}

std::string normalizeLinkUrl(const std::string& href, const std::string& base) {
    const std::string h = qb::trim(href);
    if (h.empty() || std::regex_search(h, unsafeSchemePattern())) return "";
    const std::string a = base.empty() ? h : qb::extract::detail::resolveUrl(h, base);
    std::optional<qb::extract::detail::ParsedUrl> u = qb::extract::detail::parseUrl(a);
    if (!u || (u->scheme != "http" && u->scheme != "https") || u->host.empty()) return "";

    u->hasFragment = false;
    u->fragment.clear();
    if (u->hasQuery) {
        u->query = qb::extract::detail::withoutQueryPieces(u->query, isTrackingKey);
        // When no piece is left the query goes as a whole, so an address with nothing but tracking
        // keys equals the one without a query.
        u->hasQuery = !u->query.empty();
    }
    while (u->path.size() > 1 && u->path.back() == '/') u->path.pop_back();
    return qb::extract::detail::formatUrl(*u);
}

std::string stripWww(const std::string& url) {
    const std::optional<qb::extract::detail::ParsedUrl> u = qb::extract::detail::parseUrl(url);
    if (!u) return "";
    const std::string host = qb::toLowerAscii(u->host);
    return host.compare(0, 4, "www.") == 0 ? host.substr(4) : host;
}

bool looksLikeFileUrl(const std::string& url) {
    const std::optional<qb::extract::detail::ParsedUrl> u = qb::extract::detail::parseUrl(url);
    if (!u) return true;
    // Only the path is searched: an ending such as ".pdf" inside the query does not make the URL a
    // file.
    return std::regex_search(u->path, filePattern());
}

}  // namespace qb::spider
