#include "extract/metadata/byline_name.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/helpers.h"
#include "extract/document/block_element.h"
#include "extract/document/dom.h"
#include "extract/document/hidden_elements.h"
#include "extract/document/selector.h"
#include "extract/fetch/url.h"
#include "extract/metadata/author_names.h"
#include "extract/metadata/byline_element.h"
#include "extract/metadata/byline_text.h"
#include "extract/metadata/byline_words.h"
#include "extract/metadata/page_meta.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

// Name elements inside name elements are read this deep; deeper ones give their text.
constexpr int kMaxNameDepth = 4;
// How far up from a byline link its line is looked for, and the longest line.
constexpr int kMaxInnerSteps = 4;
constexpr std::size_t kMaxLineLength = 3 * kMaxBylineLength;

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

// A link to the page of a category, tag or section ("/category/science/", rel="category tag"),
// unless it holds the author's item.
bool isCategoryLink(const xmlNode* element) {
    static const std::unordered_set<std::string> kParts = {
        "category", "categories", "tag",       "tags",       "section",   "sections", "rubrique",
        "rubriques", "kategorie", "kategorien", "categoria", "categorias", "label",    "labels"};
    static const SelectorList kAuthorItem = parseSelector("[itemprop]");
    if (!hasTag(element, "a")) return false;
    const std::string rel = getAttr(element, "rel");
    bool category = hasToken(rel, "category") || hasToken(rel, "tag");
    if (!category) {
        for (const std::string& part : splitAt(lowerPath(getAttr(element, "href")), '/')) {
            if (kParts.count(part) > 0) {
                category = true;
                break;
            }
        }
    }
    return category && findFirstDescendant(element, kAuthorItem) == nullptr;
}

// True for text left to screen readers: a label such as "View ORCID Profile" beside an icon. The
// furniture pass leaves WordPress's "screen-reader-text" and Drupal's "element-invisible" in the
// article; in a byline they are no name.
bool isScreenReaderText(const xmlNode* element) {
    for (const std::string& cls : classList(element)) {
        const std::string lower = qb::toLowerAscii(cls);
        if (isScreenReaderToken(lower) || lower == "screen-reader-text" || lower == "element-invisible") return true;
    }
    return false;
}

// Elements whose text is never a name: dates, code, controls, pictures, and the asides.
bool isPassedOver(const xmlNode* element, Asides asides) {
    static const std::unordered_set<std::string> kTags = {"time",   "script", "style",  "noscript", "template",
                                                          "button", "svg",    "select", "option",   "iframe"};
    return kTags.count(tagName(element)) > 0 ||
           (asides == Asides::passedOver && (isCategoryLink(element) || isScreenReaderText(element)));
}

bool startsLine(const xmlNode* element) { return isBlockElement(element) || hasTag(element, "br"); }

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// True when the link's address is the page at host and path (a path of the page's own site).
bool sameAddress(const std::string& href, const std::string& host, const std::string& path) {
    if (withoutTrailingSlash(lowerPath(href)) != path) return false;
    const std::string linkHost = qb::toLowerAscii(urlHost(href));
    return linkHost.empty() || linkHost == host;
}

// True when the link stands in a byline, a few levels up at most.
bool inByline(const xmlNode* link) {
    constexpr int kMaxSteps = 4;
    const xmlNode* element = link;
    for (int up = 0; element != nullptr && up <= kMaxSteps; ++up, element = parentElement(element)) {
        if (isBylineCandidate(element)) return true;
    }
    return false;
}

bool isAuthorPart(const std::string& part) {
    static const std::unordered_set<std::string> kParts = {
        "author",    "authors",    "autor",      "autoren",     "auteur",   "auteurs",     "autore",
        "autori",    "bio",        "bios",       "people",      "person",   "staff",       "profile",
        "profiles",  "editor",     "editors",    "writer",      "writers",  "contributor", "contributors",
        "columnist", "columnists", "journalist", "journalists", "reporter", "reporters"};
    return kParts.count(part) > 0;
}

// The rest of a page named "author-…" ("jane-doe-13399.cms"), or "".
std::string_view namedAuthorPage(std::string_view part) {
    for (std::string_view prefix : {"author-", "author_"}) {
        if (part.size() > prefix.size() && part.starts_with(prefix)) return part.substr(prefix.size());
    }
    return {};
}

// Whether a lower-case address has an "author" query key; its value goes to `value`.
bool authorQuery(const std::string& lower, std::string* value = nullptr) {
    const std::size_t query = lower.find('?');
    if (query == std::string::npos) return false;
    for (const std::string& pair : splitAt(lower.substr(query + 1, lower.find('#', query) - query - 1), '&')) {
        if (pair.rfind("author=", 0) != 0) continue;
        if (value != nullptr) *value = pair.substr(7);
        return true;
    }
    return false;
}

// The key without a file extension ("jane-doe" of "jane-doe.html").
std::string withoutExtension(std::string key) {
    const std::size_t dot = key.rfind('.');
    if (dot != std::string::npos && dot > 0 && key.size() - dot <= 6) key.erase(dot);
    return key;
}

// The letters of a text, case folded, without digits and marks: "janedoe" of "Jane Doe" and of
// "jane-doe-13399".
std::string lettersOf(std::string_view text) {
    std::string out;
    for (char c : foldedWord(text)) {
        if (c < '0' || c > '9') out += c;
    }
    return out;
}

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

// True for a class that names the element as a person's name: "name", "fn", "display-name".
bool isNameClass(const std::string& lower) {
    static const std::unordered_set<std::string> kNames = {
        "name",        "fn",         "display-name", "displayname", "full-name", "fullname", "person-name",
        "writer-name", "writername", "reporter-name", "contributor-name"};
    return kNames.count(lower) > 0;
}

bool isAuthorLink(const xmlNode* element) {
    return hasTag(element, "a") &&
           (hasToken(getAttr(element, "rel"), "author") || isAuthorPage(getAttr(element, "href")));
}

// True when the element holds a name: an author's link or item, an element named as the
// author's name or as an author ("<span class="author">", one for each author), or a byline block
// of its own inside the byline (read instead of the container around it, which may hold the
// article's buttons too).
bool holdsAuthorName(const xmlNode* element, const xmlNode* byline) {
    const std::string itemprop = getAttr(element, "itemprop");
    if (hasToken(itemprop, "name")) return inAuthorItem(element, byline);
    if (hasToken(itemprop, "author") || hasToken(itemprop, "creator")) return true;
    if (isAuthorLink(element)) return true;
    for (const std::string& cls : classList(element)) {
        const std::string lower = qb::toLowerAscii(cls);
        if (isNameClass(lower)) return true;
        const bool author = lower.find("author") != std::string::npos || lower.find("byline") != std::string::npos;
        if (author && (lower.find("name") != std::string::npos || lower.find("link") != std::string::npos)) return true;
    }
    return classNamesAuthor(element) || (isBlockElement(element) && isBylineCandidate(element));
}

std::string nameInText(const xmlNode* byline, Asides asides, bool* byAlone = nullptr);

bool isMetaElement(const xmlNode* element) { return hasTag(element, "meta") || hasTag(element, "link"); }

// The name a meta or link element gives in its content: <meta itemprop="author" content="Jane Doe">.
std::string metaName(const xmlNode* element) { return authorName(metaText(element)); }

// What joins two names in the byline: "and" or another joiner as written, else a comma.
std::string joinerOf(const std::string& between) {
    const std::vector<std::string> words = splitWords(between);
    if (words.size() == 1 && isJoinerWord(words[0])) return " " + words[0] + " ";
    if (words.size() == 2 && words[0] == "," && isJoinerWord(words[1])) return ", " + words[1] + " ";
    return ", ";
}

// One element inside the byline that holds a name.
struct Holder {
    std::string name;
    std::string key;      // the author its link's address is about, or ""
    std::string between;  // the text between it and the holder before it, when short
};

// The holders below the element, in document order; a holder inside a holder stands for it, with
// the key of the link around it when it has none.
class HolderWalk {
public:
    HolderWalk(const xmlNode* byline, Asides asides) : byline_(byline), asides_(asides) {}

    void collect(const xmlNode* root, int depth) {
        walkBelow(
            root,
            [&](const xmlNode* element) {
                if (isPassedOver(element, asides_)) return false;
                if (!holdsAuthorName(element, byline_)) return true;
                take(element, depth);
                return false;
            },
            [](const xmlNode*) {},
            [&](const xmlNode* text) {
                // Only a short joiner matters between two names.
                if (!holders.empty() && between_.size() < 64) between_.append(textOf(text)).push_back(' ');
            });
    }

    std::vector<Holder> holders;

private:
    void take(const xmlNode* element, int depth) {
        const std::string key = hasTag(element, "a") ? authorPageKey(getAttr(element, "href")) : std::string();
        if (isMetaElement(element)) {
            push(metaName(element), key);
            return;
        }
        const std::size_t before = holders.size();
        const std::string between = between_;
        if (depth < kMaxNameDepth) collect(element, depth + 1);
        if (holders.size() > before) {
            for (std::size_t i = before; i < holders.size(); ++i) {
                if (holders[i].key.empty()) holders[i].key = key;
            }
            return;
        }
        // The holder's own text is its name, not what stands between names.
        between_ = between;
        push(nameInText(element, asides_), key);
    }

    void push(std::string name, const std::string& key) {
        if (name.empty()) return;
        holders.push_back({std::move(name), key, std::move(between_)});
        between_.clear();
    }

    const xmlNode* byline_;
    Asides asides_;
    std::string between_;
};

// The names of the elements inside the byline that hold one, joined; "" when none gives a name.
// Of the links to one author's pages ("Jane Doe", "View author archive", "RSS") the one whose
// text is the name its address says stands for all, at the place of the first; failing that, the
// first.
std::string namesInside(const xmlNode* byline, Asides asides) {
    HolderWalk walk(byline, asides);
    walk.collect(byline, 0);
    const std::vector<Holder>& holders = walk.holders;

    std::unordered_map<std::string, std::size_t> chosen;  // an author's key -> the holder that names them
    for (std::size_t i = 0; i < holders.size(); ++i) {
        const std::string& key = holders[i].key;
        if (key.empty()) continue;
        const auto [it, first] = chosen.try_emplace(key, i);
        if (!first && lettersOf(holders[it->second].name) != lettersOf(key) &&
            lettersOf(holders[i].name) == lettersOf(key)) {
            it->second = i;
        }
    }
    AuthorNames names;
    std::unordered_set<std::string> written;
    for (const Holder& h : holders) {
        if (!h.key.empty() && !written.insert(h.key).second) continue;
        const Holder& named = h.key.empty() ? h : holders[chosen.at(h.key)];
        names.add(named.name, joinerOf(h.between));
    }
    return names.text();
}

// The name in the byline's own text: the line that starts with "By", else every line's name.
// byAlone, when given, is set when a line holds a "By" and no name after it.
std::string nameInText(const xmlNode* byline, Asides asides, bool* byAlone) {
    std::vector<std::vector<std::string>> lines(1);
    const auto newLine = [&lines] {
        if (!lines.back().empty()) lines.emplace_back();
    };
    walkBelow(
        byline,
        [&](const xmlNode* element) {
            if (isPassedOver(element, asides)) return false;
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
    AuthorNames names;
    for (const std::vector<std::string>& line : lines) {
        AuthorNames lineNames;
        bool prefixed = false;
        namesInLine(line, lineNames, &prefixed);
        if (lineNames.empty()) {
            if (byAlone != nullptr) *byAlone = *byAlone || prefixed;
            continue;
        }
        if (prefixed) return lineNames.text();
        names.add(lineNames.text());
    }
    return names.text();
}

std::string nameAt(const xmlNode* byline, Asides asides) {
    std::string names = namesInside(byline, asides);
    if (!names.empty()) return names;
    bool byAlone = false;
    names = nameInText(byline, asides, &byAlone);
    // A "By" with no name after it: the name is in what was passed over ("By <a
    // rel="tag">Jane Doe</a>"), which is read at once.
    if (names.empty() && byAlone && asides == Asides::passedOver) return nameAt(byline, Asides::read);
    return names;
}

std::string nameAt(const xmlNode* byline) {
    std::string names = nameAt(byline, Asides::passedOver);
    return names.empty() ? nameAt(byline, Asides::read) : names;
}

// True when the element is a byline of the same kind as `byline`: an element of its tag and its
// class ("<span class="byline">" for each author).
bool sameKind(const xmlNode* element, const xmlNode* byline) {
    std::string copy, bylineCopy;
    const std::string_view cls = attrView(byline, "class", bylineCopy);
    return !cls.empty() && attrView(element, "class", copy) == cls && tagName(element) == tagName(byline);
}

// True when the text names someone of another role: a credit or an editor ("· Photos by", ",
// edited by").
bool namesOtherRole(const std::string& text) {
    for (const std::string& word : splitWords(text)) {
        const std::string folded = foldedWord(word);
        if ((bylineWordKinds(folded) & (kCreditWord | kRoleWord)) != 0) return true;
        for (std::string_view other : {"edited", "editing", "translated", "translation", "redigiert", "übersetzt"}) {
            if (folded == other) return true;
        }
    }
    return false;
}

// The names of the bylines of the same kind as `byline` in its line, joined as the line joins
// them, up to a credit or an editor between two of them ("By <span class="author">Jane Doe</span>
// · Photos by <span class="author">John Roe</span>" names her alone).
std::string namesOfKind(const xmlNode* line, const xmlNode* byline, Asides asides) {
    AuthorNames names;
    std::string between;
    bool credit = false;
    walkBelow(
        line,
        [&](const xmlNode* element) {
            if (credit || isPassedOver(element, asides)) return false;
            if (!sameKind(element, byline)) return true;
            const std::string name = nameAt(element, asides);
            if (name.empty()) return false;
            credit = !names.empty() && namesOtherRole(between);
            if (!credit) names.add(name, joinerOf(between));
            between.clear();
            return false;
        },
        [](const xmlNode*) {},
        [&](const xmlNode* text) {
            if (!names.empty() && between.size() < 64) between.append(textOf(text)).push_back(' ');
        });
    return names.text();
}

// The line an inline byline stands in, when other bylines of its kind stand in it too: "By
// <a>Jane Doe</a> and <a>John Roe</a>" (links to authors' pages) or "By <span
// class="author">Jane Doe</span> and <span class="author">John Roe</span>" in a paragraph that
// nothing marks as a byline; the byline itself when none does.
const xmlNode* bylineLine(const xmlNode* byline) {
    if (isBlockElement(byline)) return byline;
    const xmlNode* line = parentElement(byline);
    for (int up = 0; line != nullptr && !isBlockElement(line) && up < kMaxInnerSteps; ++up) line = parentElement(line);
    if (line == nullptr || hasTag(line, "body") || textLength(line) > kMaxLineLength) return byline;
    const bool link = isAuthorLink(byline);
    int kin = 0;
    for (const xmlNode* cur = line->children; cur != nullptr && kin < 2; cur = nextBelow(line, cur)) {
        if (isElement(cur) && (link ? isAuthorLink(cur) : sameKind(cur, byline))) ++kin;
    }
    return kin >= 2 ? line : byline;
}

}  // namespace

bool isAuthorPage(const std::string& href) {
    for (const std::string& part : splitAt(lowerPath(href), '/')) {
        if (isAuthorPart(part) || !namedAuthorPage(part).empty()) return true;
    }
    return authorQuery(qb::toLowerAscii(href));
}

std::string authorPageKey(const std::string& href) {
    const std::vector<std::string> parts = splitAt(lowerPath(href), '/');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string_view named = namedAuthorPage(parts[i]);
        if (!named.empty()) return withoutExtension(std::string(named));
        if (!isAuthorPart(parts[i])) continue;
        for (std::size_t k = i + 1; k < parts.size(); ++k) {
            if (!parts[k].empty()) return withoutExtension(parts[k]);
        }
        break;
    }
    std::string value;
    authorQuery(qb::toLowerAscii(href), &value);
    return value;
}

std::string bylineName(const xmlNode* byline, Asides asides) {
    if (byline == nullptr) return {};
    if (isMetaElement(byline)) return metaName(byline);
    const xmlNode* line = bylineLine(byline);
    if (line == byline) return nameAt(byline, asides);
    std::string names = isAuthorLink(byline) ? namesInside(line, asides) : namesOfKind(line, byline, asides);
    return names.empty() ? nameAt(byline, asides) : names;
}

std::string authorPageName(const xmlNode* root, const std::string& address) {
    static const SelectorList kLinks = parseSelector("a[href]");
    const std::string key = authorPageKey(address);
    // An address that is no author's page by its form names the author whose byline links to it.
    const std::string path = key.empty() ? withoutTrailingSlash(lowerPath(address)) : std::string();
    if (key.empty() && path.empty()) return {};
    const std::string host = key.empty() ? qb::toLowerAscii(urlHost(address)) : std::string();
    for (const xmlNode* link : selectAllParsed(root, kLinks)) {
        const std::string href = getAttr(link, "href");
        if (textLength(link) > kMaxBylineLength) continue;
        const bool same = key.empty() ? sameAddress(href, host, path) && inByline(link) : authorPageKey(href) == key;
        if (!same) continue;
        std::string name = nameAt(link);
        if (!name.empty()) return name;
    }
    return {};
}

}  // namespace qb::extract::detail
