#include "extract/byline_name.h"

#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/helpers.h"
#include "extract/block_element.h"
#include "extract/byline_text.h"
#include "extract/byline_words.h"
#include "extract/content_score.h"
#include "extract/dom.h"
#include "extract/selector.h"
#include "extract/text_utils.h"

namespace qb::extract::detail {

namespace {

// Name elements inside name elements are read this deep; deeper ones give their text.
constexpr int kMaxNameDepth = 4;

// Walks the nodes below root in document order. enter(element) says whether to go into the
// element; leave(element) follows the elements gone into; text(node) takes each text node.
template <class Enter, class Leave, class Text>
void walkBelow(const xmlNode* root, Enter enter, Leave leave, Text text) {
    const xmlNode* node = root->children;
    while (node != nullptr) {
        bool into = false;
        if (isText(node)) {
            text(node);
        } else if (isElement(node)) {
            into = enter(node) && node->children != nullptr;
        }
        if (into) {
            node = node->children;
            continue;
        }
        while (node->next == nullptr) {
            node = node->parent;
            if (node == nullptr || node == root) return;
            leave(node);
        }
        node = node->next;
    }
}

std::string_view textOf(const xmlNode* node) {
    return node->content != nullptr ? std::string_view(reinterpret_cast<const char*>(node->content))
                                    : std::string_view();
}

// Elements whose text is never a name: dates, code, controls and pictures.
bool isPassedOver(const xmlNode* element) {
    static const std::unordered_set<std::string> kTags = {"time",   "script", "style",  "noscript", "template",
                                                          "button", "svg",    "select", "option",   "iframe"};
    return kTags.count(tagName(element)) > 0;
}

bool startsLine(const xmlNode* element) { return isBlockElement(element) || hasTag(element, "br"); }

bool hasToken(const std::string& list, std::string_view token) {
    for (const std::string& word : splitWords(list)) {
        if (equalsNoCase(word, std::string(token))) return true;
    }
    return false;
}

// The address's path in small letters, or "" when it has none.
std::string lowerPath(const std::string& href) {
    const std::string lower = qb::toLowerAscii(href);
    std::size_t start = lower.find("://");
    start = start == std::string::npos ? 0 : lower.find('/', start + 3);
    if (start == std::string::npos) return {};
    return lower.substr(start, lower.find_first_of("?#", start) - start);
}

// The last part of the address's path ("jane-doe" of "/author/jane-doe/").
std::string lastPathPart(const std::string& href) {
    std::string path = lowerPath(href);
    while (!path.empty() && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

}  // namespace

bool isAuthorPage(const std::string& href) {
    static const std::unordered_set<std::string> kParts = {
        "author",    "authors",    "autor",      "autoren",     "auteur",   "auteurs",     "autore",
        "autori",    "bio",        "bios",       "people",      "person",   "staff",       "profile",
        "profiles",  "editor",     "editors",    "writer",      "writers",  "contributor", "contributors",
        "columnist", "columnists", "journalist", "journalists", "reporter", "reporters"};
    for (const std::string& part : splitAt(lowerPath(href), '/')) {
        if (kParts.count(part) > 0) return true;
    }
    const std::string lower = qb::toLowerAscii(href);
    const std::size_t query = lower.find('?');
    if (query == std::string::npos) return false;
    for (const std::string& pair : splitAt(lower.substr(query + 1, lower.find('#', query) - query - 1), '&')) {
        if (pair.rfind("author=", 0) == 0) return true;
    }
    return false;
}

namespace {

// True when the nearest item above the element, up to the byline, is an author (or there is no
// item): a name in a publisher's item is not the author's.
bool inAuthorItem(const xmlNode* element, const xmlNode* byline) {
    for (const xmlNode* p = element->parent; p != nullptr; p = p->parent) {
        if (isElement(p)) {
            const std::string itemprop = getAttr(p, "itemprop");
            if (!itemprop.empty()) return hasToken(itemprop, "author") || hasToken(itemprop, "creator");
        }
        if (p == byline) break;
    }
    return true;
}

bool holdsAuthorName(const xmlNode* element, const xmlNode* byline) {
    const std::string itemprop = getAttr(element, "itemprop");
    if (hasToken(itemprop, "name")) return inAuthorItem(element, byline);
    if (hasToken(itemprop, "author") || hasToken(itemprop, "creator")) return true;
    if (hasTag(element, "a") &&
        (hasToken(getAttr(element, "rel"), "author") || isAuthorPage(getAttr(element, "href")))) {
        return true;
    }
    for (const std::string& cls : classList(element)) {
        const std::string lower = qb::toLowerAscii(cls);
        if (lower == "fn") return true;
        const bool author = lower.find("author") != std::string::npos || lower.find("byline") != std::string::npos;
        if (author && (lower.find("name") != std::string::npos || lower.find("link") != std::string::npos)) return true;
    }
    return false;
}

std::string nameAt(const xmlNode* byline, int depth);

// The name an element that holds one gives: its content when it is a meta or link element.
std::string nameOf(const xmlNode* element, int depth) {
    if (hasTag(element, "meta") || hasTag(element, "link")) {
        return authorName(collapseWhitespace(getAttr(element, "content")));
    }
    return nameAt(element, depth + 1);
}

// What joins two names in the byline: "and" or another joiner as written, else a comma.
std::string joinerOf(const std::string& between) {
    const std::vector<std::string> words = splitWords(between);
    if (words.size() == 1 && isJoinerWord(words[0])) return " " + words[0] + " ";
    if (words.size() == 2 && words[0] == "," && isJoinerWord(words[1])) return ", " + words[1] + " ";
    return ", ";
}

// The names of the elements inside the byline that hold one, joined; "" when none gives a name.
std::string namesInside(const xmlNode* byline, int depth) {
    std::string names;
    std::string between;
    std::unordered_set<std::string> seen;
    walkBelow(
        byline,
        [&](const xmlNode* element) {
            if (isPassedOver(element)) return false;
            if (!holdsAuthorName(element, byline)) return true;
            const std::string name = nameOf(element, depth);
            if (!name.empty() && seen.insert(foldedWord(name)).second) {
                if (!names.empty()) names += joinerOf(between);
                names += name;
                between.clear();
            }
            return false;
        },
        [](const xmlNode*) {},
        [&](const xmlNode* text) {
            // Only a short joiner matters between two names.
            if (!names.empty() && between.size() < 64) between.append(textOf(text)).push_back(' ');
        });
    return names;
}

// The name in the byline's own text: the line that starts with "By", else every line's name.
std::string nameInText(const xmlNode* byline) {
    std::vector<std::vector<std::string>> lines(1);
    const auto newLine = [&lines] {
        if (!lines.back().empty()) lines.emplace_back();
    };
    walkBelow(
        byline,
        [&](const xmlNode* element) {
            if (isPassedOver(element)) return false;
            if (startsLine(element)) newLine();
            return true;
        },
        [&](const xmlNode* element) {
            if (startsLine(element)) newLine();
        },
        [&](const xmlNode* text) {
            std::string piece = collapseWhitespace(std::string(textOf(text)));
            if (!piece.empty()) lines.back().push_back(std::move(piece));
        });
    std::string names;
    std::unordered_set<std::string> seen;
    for (const std::vector<std::string>& line : lines) {
        bool prefixed = false;
        const std::string name = nameInLine(line, &prefixed);
        if (name.empty()) continue;
        if (prefixed) return name;
        if (!seen.insert(foldedWord(name)).second) continue;
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}

std::string nameAt(const xmlNode* byline, int depth) {
    if (depth <= kMaxNameDepth) {
        std::string names = namesInside(byline, depth);
        if (!names.empty()) return names;
    }
    return nameInText(byline);
}

}  // namespace

std::string bylineName(const xmlNode* byline) { return byline != nullptr ? nameAt(byline, 0) : std::string(); }

std::string authorPageName(const xmlNode* root, const std::string& address) {
    static const SelectorList kLinks = parseSelector("a[href]");
    const std::string part = lastPathPart(address);
    if (part.empty() || !isAuthorPage(address)) return {};
    for (const xmlNode* link : selectAllParsed(root, kLinks)) {
        const std::string href = getAttr(link, "href");
        if (lastPathPart(href) != part || !isAuthorPage(href) || textLength(link) > kMaxBylineLength) continue;
        std::string name = nameAt(link, 0);
        if (!name.empty()) return name;
    }
    return {};
}

}  // namespace qb::extract::detail
