/*
 * Brings wiki titles into one comparable form and converts them to and from URLs. A title cut from
 * a URL goes through decodeUrlTitle first and normalizeTitle second, since decoding can bring out
 * new blanks. isNonArticleTitle then judges the normalised form.
 */
#include "spider/titles.h"

#include "core/helpers.h"
#include "extract/fetch/url_normalize.h"
#include "extract/text/text_utils.h"
#include "spider/utf8.h"

#include <set>

namespace qb::spider {
namespace {

bool isTitleSeparator(char c) {
    return c == '_' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::uint32_t upperFirst(std::uint32_t cp) {
    // 0xF7 is the division sign, which has no capital; the capital of 0xFF lies outside Latin-1,
    // hence its own line.
    if ((cp >= 0x61 && cp <= 0x7A) || (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)) return cp - 0x20;
    if (cp == 0xFF) return 0x178;
    // Here capitals are even and small letters odd, so 0x101 gives 0x100; the dotless i (0x131) is
    // left alone. In the ranges of the next line it is the other way round: 0x13A gives 0x139.
    if ((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177)) return (cp % 2 == 1 && cp != 0x131) ? cp - 1 : cp;
    if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) return cp % 2 == 0 ? cp - 1 : cp;
    return cp;
}

const std::set<std::string> kNonArticleNamespaces = {
    "help",   "file",      "image",     "media",  "template", "category",          "talk",
    "special", "portal",   "user",      "wikipedia", "wp",    "project",           "draft",
    "module", "mediawiki", "timedtext", "book",   "gadget",   "gadget definition", "topic",
    "education program",
};

}  // namespace

std::string normalizeTitle(const std::string& title) {
    std::string collapsed;
    bool pending = false;
    for (char c : title) {
        // A run of separators is only noted here and written as one blank once another character
        // follows, so "__foo_ bar_" ends up as "Foo bar".
        if (isTitleSeparator(c)) {
            pending = true;
            continue;
        }
        if (pending && !collapsed.empty()) collapsed += ' ';
        pending = false;
        collapsed += c;
    }
    if (collapsed.empty()) return "";
    const std::u32string cps = utf8Decode(collapsed);
    if (cps.empty()) return "";
    const std::string firstBytes = utf8Encode(cps[0]);
    // A title that does not begin with a whole UTF-8 sequence keeps its bytes as they are.
    if (collapsed.compare(0, firstBytes.size(), firstBytes) != 0) return collapsed;
    return utf8Encode(upperFirst(cps[0])) + collapsed.substr(firstBytes.size());
}

bool isNonArticleTitle(const std::string& title) {
    const std::size_t p = title.find(':');
    // A colon in first place names no namespace.
    if (p == std::string::npos || p == 0) return false;
    std::string prefix = title.substr(0, p);
    for (char& c : prefix)
        if (c == '_') c = ' ';
    prefix = qb::toLowerAscii(qb::trim(prefix));
    if (kNonArticleNamespaces.count(prefix)) return true;
    // Catches talk pages of namespaces without listing each, such as "user talk"; the size test
    // keeps the subtraction from wrapping.
    return prefix.size() > 4 && prefix.compare(prefix.size() - 5, 5, " talk") == 0;
}

std::string wikiArticleUrl(const std::string& lang, const std::string& title) {
    std::string t = title;
    for (char& c : t)
        if (c == ' ') c = '_';
    const std::string e = qb::extract::detail::encodeUriComponent(t);
    std::string path;
    path.reserve(e.size());
    for (std::size_t i = 0; i < e.size(); ++i) {
        // Puts back slashes and colons that the encoder escaped: "AC%2FDC" becomes "AC/DC". The
        // loop's own step adds the third character.
        if (e.compare(i, 3, "%2F") == 0) {
            path += '/';
            i += 2;
        } else if (e.compare(i, 3, "%3A") == 0) {
            path += ':';
            i += 2;
        } else {
            path += e[i];
        }
    }
    return "https://" + lang + "." + qb::extract::kWikipediaDomain + "/wiki/" + path;
}

std::string decodeUrlTitle(const std::string& text) {
    const std::string d = qb::extract::detail::percentDecode(text, false);
    if (d.empty()) return d;
    std::string again;
    again.reserve(d.size());
    // The lenient decoder skips or alters broken bytes, so only valid text survives the round
    // trip. A lone byte E4 is dropped, the comparison fails and the still encoded text is
    // returned.
    for (char32_t cp : utf8Decode(d)) again += utf8Encode(cp);
    return again == d ? d : text;
}

}  // namespace qb::spider
