// The class and id token test of the hidden-content pass. It runs for every class token of a
// page (and again in the scorer), so the header tests and the furniture patterns are matched by
// small hand-written matchers rather than regular expressions.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/helpers.h"
#include "extract/content/clean_hidden.h"
#include "extract/document/hidden_elements.h"

namespace qb::extract::detail {

namespace {

using WordSet = std::set<std::string, std::less<>>;

const WordSet& unlikelyKeywords() {
    static const WordSet words = {
        "ad", "ads", "adv", "advert", "adverts", "advertisement", "advertising", "adsbygoogle", "adslot",
        "adunit", "adbox", "adcontainer", "adwrapper", "dfp", "gpt", "sponsor", "sponsored", "sponsors",
        "promo", "promoted", "promotion", "outbrain", "taboola", "revcontent", "zergnet", "mgid", "teads",
        "affiliate", "cookie", "cookies", "consent", "gdpr", "cmp", "onetrust", "cookiebanner", "cookiebar",
        "didomi", "comment", "comments", "commentlist", "disqus", "respond", "replies", "discussion", "coral",
        "related", "recommended", "recommendations", "readmore", "popular", "trending", "upnext", "share",
        "sharing", "sharebar", "sharetools", "social", "socials", "sociallinks", "addthis", "sharethis", "nav",
        "navbar", "navigation", "menu", "breadcrumb", "breadcrumbs", "sidebar", "masthead", "topbar",
        "toolbar", "skiplink", "pagination", "pager", "header", "footer", "sitefooter", "siteheader",
        "newsletter", "subscribe", "subscription", "signup", "paywall", "regwall", "popup", "modal", "overlay",
        "banner", "lightbox", "toast", "widget", "screenreader", "tagcloud"};
    return words;
}

const WordSet& safeWords() {
    static const WordSet words = {"article", "entry", "post", "story", "content", "main", "body", "text"};
    return words;
}

// Words that page builders give to every block they make, whatever it holds.
bool isBuilderWord(std::string_view part) { return part == "widget" || part == "cmp"; }

// Built at program start.
[[maybe_unused]] const bool kTablesReady = (unlikelyKeywords(), safeWords(), true);

// A pattern is a sequence of steps; each step matches one of its alternatives, or nothing when
// it is optional. Every combination is tried, so a match is found whenever one exists.
struct Step {
    std::vector<std::string_view> alternatives;
    bool optional = false;
};

enum class Anchor { Start, StartOrSeparator, Anywhere };

struct TokenPattern {
    Anchor anchor;
    std::vector<Step> steps;
};

Step separator(bool optional) { return Step{{"-", "_"}, optional}; }

bool matchFrom(std::string_view text, std::size_t pos, const std::vector<Step>& steps, std::size_t index) {
    if (index == steps.size()) return true;
    const Step& step = steps[index];
    const std::string_view rest = text.substr(pos);
    for (std::string_view alternative : step.alternatives) {
        if (rest.starts_with(alternative) && matchFrom(text, pos + alternative.size(), steps, index + 1)) return true;
    }
    return step.optional && matchFrom(text, pos, steps, index + 1);
}

bool isSeparator(char c) { return c == '-' || c == '_'; }

bool search(const TokenPattern& pattern, std::string_view text) {
    // A pattern whose first step is required can only match where one of its words occurs.
    const Step& first = pattern.steps.front();
    if (!first.optional) {
        bool occurs = false;
        for (std::string_view alternative : first.alternatives) {
            occurs = occurs || (pattern.anchor == Anchor::Start ? text.starts_with(alternative)
                                                                : text.find(alternative) != std::string_view::npos);
        }
        if (!occurs) return false;
    }
    for (std::size_t pos = 0; pos <= text.size(); ++pos) {
        const bool startHere = pattern.anchor == Anchor::Anywhere || pos == 0 ||
                               (pattern.anchor == Anchor::StartOrSeparator && isSeparator(text[pos - 1]));
        if (startHere && matchFrom(text, pos, pattern.steps, 0)) return true;
        if (pattern.anchor == Anchor::Start) break;
    }
    return false;
}

// Calls part with each part of the text between "-" and "_" (empty parts kept) and the offset
// just past it, until it answers true; true when one did. No list of parts is made: a token may
// be millions of parts long.
template <class Part>
bool anyPart(std::string_view text, Part&& part) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isSeparator(text[i])) {
            if (part(text.substr(start, i - start), i)) return true;
            start = i + 1;
        }
    }
    return false;
}

// The part after the one that ends at end; nothing past the last.
std::optional<std::string_view> partAfter(std::string_view text, std::size_t end) {
    if (end >= text.size()) return std::nullopt;
    const std::string_view rest = text.substr(end + 1);
    std::size_t length = 0;
    while (length < rest.size() && !isSeparator(rest[length])) ++length;
    return rest.substr(0, length);
}

// (^|[-_])(header|heading|headline|title)([-_]|$): one separator-delimited part is such a word.
bool headerTest(std::string_view text) {
    return anyPart(text, [](std::string_view part, std::size_t) {
        return part == "header" || part == "heading" || part == "headline" || part == "title";
    });
}

// (article|entry|post|story|content|page)[-_]?(header|heading)
bool articleHeaderTest(std::string_view text) {
    static const TokenPattern pattern{
        Anchor::Anywhere,
        {Step{{"article", "entry", "post", "story", "content", "page"}}, separator(true),
         Step{{"header", "heading"}}}};
    return search(pattern, text);
}

// ^(sr|screen[-_]?reader|visually)[-_]?(only|hidden)
const std::vector<TokenPattern>& furniturePatterns() {
    static const std::vector<TokenPattern> patterns = {
        // ^read[-_]?more
        {Anchor::Start, {Step{{"read"}}, separator(true), Step{{"more"}}}},
        // more[-_](stories|articles|from|news|like)
        {Anchor::Anywhere, {Step{{"more"}}, separator(false), Step{{"stories", "articles", "from", "news", "like"}}}},
        // most[-_](read|popular|viewed)
        {Anchor::Anywhere, {Step{{"most"}}, separator(false), Step{{"read", "popular", "viewed"}}}},
        // (^|[-_])also[-_]read
        {Anchor::StartOrSeparator, {Step{{"also"}}, separator(false), Step{{"read"}}}},
        // ^(next|prev)[-_](post|article|story)
        {Anchor::Start, {Step{{"next", "prev"}}, separator(false), Step{{"post", "article", "story"}}}},
        // ^site[-_]?(header|footer|nav|menu)
        {Anchor::Start, {Step{{"site"}}, separator(true), Step{{"header", "footer", "nav", "menu"}}}},
        // ^print[-_]?(only|button)
        {Anchor::Start, {Step{{"print"}}, separator(true), Step{{"only", "button"}}}},
        // ^skip[-_]?(link|to)
        {Anchor::Start, {Step{{"skip"}}, separator(true), Step{{"link", "to"}}}},
        // ^follow[-_]?(us|button)
        {Anchor::Start, {Step{{"follow"}}, separator(true), Step{{"us", "button"}}}},
        // ^(login|register)[-_]?(form|wall|prompt)
        {Anchor::Start, {Step{{"login", "register"}}, separator(true), Step{{"form", "wall", "prompt"}}}},
        // ^tags?[-_]?(list|cloud|links)
        {Anchor::Start, {Step{{"tag", "tags"}}, separator(true), Step{{"list", "cloud", "links"}}}},
        // privacy[-_]?(banner|notice|popup)
        {Anchor::Anywhere, {Step{{"privacy"}}, separator(true), Step{{"banner", "notice", "popup"}}}},
    };
    return patterns;
}

// True when the part of the token that ends at end is a word of furniture.
bool isFurniturePart(std::string_view token, std::string_view part, std::size_t end) {
    return unlikelyKeywords().count(part) != 0 || part == "authorbio" ||
           (part == "author" && partAfter(token, end) == "bio");
}

bool matchesFurniturePattern(std::string_view token) {
    if (startsAsScreenReaderToken(token)) return true;
    for (const auto& pattern : furniturePatterns()) {
        if (search(pattern, token)) return true;
    }
    return false;
}

}  // namespace

UnlikelyMark unlikelyMark(const std::string& token) {
    const std::string lowered = qb::toLowerAscii(token);
    const std::string_view t = lowered;
    if (t.empty() || safeWords().count(t) != 0) return UnlikelyMark::none;

    if (headerTest(t) && articleHeaderTest(t)) return UnlikelyMark::none;

    bool builder = false;
    const bool keyword = anyPart(t, [&](std::string_view part, std::size_t end) {
        if (isBuilderWord(part)) {
            builder = true;
            return false;
        }
        return isFurniturePart(t, part, end);
    });
    if (keyword || matchesFurniturePattern(t)) return UnlikelyMark::furniture;
    return builder ? UnlikelyMark::builder : UnlikelyMark::none;
}

bool namesOnlyAHeader(const std::string& token) {
    const std::string lowered = qb::toLowerAscii(token);
    const std::string_view t = lowered;
    if (!headerTest(t)) return false;
    const bool other = anyPart(t, [t](std::string_view part, std::size_t end) {
        return part != "header" && isFurniturePart(t, part, end);
    });
    return !other && !matchesFurniturePattern(t);
}

bool isUnlikelyToken(const std::string& token) { return unlikelyMark(token) != UnlikelyMark::none; }

}  // namespace qb::extract::detail
