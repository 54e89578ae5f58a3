/*
 * Sorts, resolves and escapes the links of a pack's pages, and builds the page that lists the
 * external ones. splitUrl() is the base: resolveUrl(), urlHost() and isArticleUrl() rely on its
 * lower-case scheme and host and on a path without query or fragment. externalLinksPage() passes
 * stored links through resolveUrl() and leaves out those that do not resolve to a web address.
 */
#include "output/packparts/page_links.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/helpers.h"
#include "core/output_text.h"
#include "output/doc_helpers.h"

namespace qb::output::detail::packparts {

namespace {


// Compares exact text, so the scheme must already be in lower case, as splitUrl() leaves it.
bool isWebScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

// Plain scanning in place of a pattern: hrefs can be very long (data URLs, tracking paths).
std::optional<UrlParts> splitUrl(const std::string& url) {
    if (url.empty() || !isAsciiLetter(url[0])) return std::nullopt;
    std::size_t i = 1;
    while (i < url.size() && (isAsciiAlnum(url[i]) || url[i] == '+' || url[i] == '.' || url[i] == '-')) ++i;
    // Schemes without "://", such as "mailto:", end here, and so do relative links.
    if (url.compare(i, 3, "://") != 0) return std::nullopt;
    const std::size_t hostStart = i + 3;
    // The search gives npos when nothing is found; min() turns that into the end of the text. The
    // host keeps a port if there is one, and the path keeps its case.
    const std::size_t hostEnd = std::min(url.find_first_of("/?#", hostStart), url.size());
    const std::size_t pathEnd = std::min(url.find_first_of("?#", hostEnd), url.size());
    return UrlParts{toLowerAscii(url.substr(0, i)), toLowerAscii(url.substr(hostStart, hostEnd - hostStart)),
                    url.substr(hostEnd, pathEnd - hostEnd)};
}

std::string urlHost(const std::string& url) {
    const auto parts = splitUrl(url);
    return parts ? parts->host : std::string();
}

std::optional<std::string> resolveUrl(const std::string& href, const std::string& base) {
    if (href.empty()) return std::nullopt;
    if (const auto parts = splitUrl(href)) {
        if (isWebScheme(parts->scheme)) return href;
        return std::nullopt;
    }
    // Must come before the test for a single "/", which "//host/a" would also pass and then be
    // joined to the base's host.
    if (href.rfind("//", 0) == 0) return "https:" + href;
    const auto baseParts = splitUrl(base);
    if (!baseParts || !isWebScheme(baseParts->scheme)) return std::nullopt;
    if (href[0] == '/') return baseParts->scheme + "://" + baseParts->host + href;
    // Links relative to the current page, bare fragments and other schemes are not resolved.
    return std::nullopt;
}

// For example, "50% a#b#c" becomes "50%25%20a#b%23c": the lone percent sign, the space and the
// second "#" are encoded, while the first "#" still starts the fragment.
std::string uriSafe(const std::string& href) {
    static const char* const kHex = "0123456789ABCDEF";
    constexpr auto npos = std::string_view::npos;
    auto isHex = [](char c) { return hexDigitValue(c) >= 0; };
    // Brackets belong only to an IP literal in the authority ("https://[::1]:8080").
    std::size_t authorityEnd = 0;
    const std::size_t slashes = href.find("://");
    // "://" counts only when its first slash is the first of "/", "?" and "#" in the text, so an
    // address carried inside a query is not taken for the authority. Without an authority the end
    // stays 0 and brackets are encoded everywhere.
    const std::size_t authority = slashes != npos && href.find_first_of("/?#") == slashes + 1 ? slashes + 3
                                  : href.rfind("//", 0) == 0                                 ? 2
                                                                                             : npos;
    if (authority != npos) authorityEnd = std::min(href.find_first_of("/?#", authority), href.size());
    std::string out;
    out.reserve(href.size());
    bool fragment = false;
    for (std::size_t i = 0; i < href.size(); ++i) {
        // Unsigned, so that UTF-8 bytes compare as 0x80 and above instead of as negative numbers.
        const auto c = static_cast<unsigned char>(href[i]);
        bool encode = c <= 0x20 || c >= 0x7f || std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != npos;
        // An escape that is already complete, such as "%41", is kept, so a second pass changes
        // nothing; one cut off at the end of the text has its percent sign encoded.
        if (c == '%') encode = i + 2 >= href.size() || !isHex(href[i + 1]) || !isHex(href[i + 2]);
        if ((c == '[' || c == ']') && i >= authorityEnd) encode = true;
        if (c == '#') {
            encode = fragment;
            fragment = true;
        }
        if (encode) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool isArticleUrl(const std::string& url, qb::PackKind kind) {
    const auto parts = splitUrl(url);
    if (!parts || !isWebScheme(parts->scheme)) return false;
    // For web packs a page is whatever does not end like a media or archive file. Only the path is
    // tested, so an ending inside a query does not matter.
    if (kind == qb::PackKind::web) {
        static constexpr std::array<std::string_view, 10> kFileEndings = {
            ".jpg", ".jpeg", ".png", ".gif", ".webp", ".svg", ".pdf", ".zip", ".mp3", ".mp4"};
        const std::string path = toLowerAscii(parts->path);
        for (std::string_view ending : kFileEndings) {
            if (path.ends_with(ending)) return false;
        }
        return true;
    }
    const std::string domain = kEncyclopediaDomain;
    // The added dot lets subdomains in but not a longer name that merely ends with the same
    // letters.
    const bool onDomain = parts->host == domain || parts->host.ends_with("." + domain);
    return onDomain && parts->path.rfind("/wiki/", 0) == 0;
}

bool isLocalPageHref(const std::string& href) {
    // The shortest name is one character and the six of ".xhtml".
    if (href.size() < 7) return false;
    if (!isAsciiAlnum(href[0]) && href[0] != '_') return false;
    for (char c : href) {
        // With no "/", "#" or ":" allowed, the href can only be a bare file name in the same
        // folder.
        if (!isAsciiAlnum(c) && c != '_' && c != '.' && c != '%' && c != '-') return false;
    }
    return toLowerAscii(href.substr(href.size() - 6)) == ".xhtml";
}

std::string externalLinksPage(const std::vector<qb::ExternalLink>& links, const std::vector<PageRef>& pages,
                              const std::string& language, bool rightToLeft) {
    XhtmlPage page = newPage("External links", language, kPageStylesheet, rightToLeft);
    appendTextElement(page.body, page.ns, "h1", "External links", nullptr);

    // Shown links grouped by the page they were found on, groups in order of first appearance.
    // A stored "//host/..." is written resolved: inside a book it would name a file of the book.
    struct Shown {
        const qb::ExternalLink* link;
        std::string url;
    };
    std::vector<std::pair<std::string, std::vector<Shown>>> groups;
    for (const qb::ExternalLink& link : links) {
        // With no base, only full web addresses and "//host" links resolve; a link such as "/a" is
        // left out.
        auto url = resolveUrl(link.url, "");
        if (!url) continue;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == link.fromKey; });
        if (group == groups.end()) group = groups.insert(groups.end(), {link.fromKey, {}});
        // Keeps a pointer into links, which outlives the groups.
        group->second.push_back({&link, std::move(*url)});
    }

    if (groups.empty()) {
        appendTextElement(page.body, page.ns, "p", "The articles in this pack have no external links.", nullptr);
        return xhtmlPageText(page);
    }
    appendTextElement(page.body, page.ns, "p",
                      "These links go to pages outside this book. They need a network connection.", nullptr);
    for (const auto& [key, groupLinks] : groups) {
        xmlNode* heading = appendElement(page.body, page.ns, "h2", nullptr);
        // Entries without a pack page have a null pointer and cannot match a key.
        const auto ref = std::find_if(pages.begin(), pages.end(), [&key = key](const PageRef& r) {
            return r.page != nullptr && r.page->candidate.key == key;
        });
        if (ref != pages.end()) {
            appendLink(heading, page.ns, ref->fileName, ref->title);
        } else {
            // A key with no page in the book is shown as plain text, and a blank one as "Other".
            const std::string label = normalizeSpace(key);
            appendText(heading, label.empty() ? std::string("Other") : label);
        }
        xmlNode* list = appendElement(page.body, page.ns, "ul", "pack-list");
        for (const Shown& shown : groupLinks) {
            appendLink(appendElement(list, page.ns, "li", nullptr), page.ns, shown.url, shown.link->title);
        }
    }
    return xhtmlPageText(page);
}

}  // namespace qb::output::detail::packparts
