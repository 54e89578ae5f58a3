#include "extract/document/reparse_in_place.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/uri.h>

#include <map>
#include <string>
#include <string_view>

#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

const xmlChar* xml(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

std::string_view view(const xmlChar* s) {
    return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

// The parser's name buffer: longer names are cut.
constexpr std::size_t kMaxNameLength = 99;

bool isLowerAsciiLetter(char c) { return c >= 'a' && c <= 'z'; }
bool isAsciiDigitChar(char c) { return c >= '0' && c <= '9'; }

// A tag name that the parser reads back as it is after "<": a lower-case ASCII letter, then
// lower-case letters, digits, "-", "_" and ":".
bool isReparsedTagName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength || !isLowerAsciiLetter(name[0])) return false;
    for (char c : name) {
        if (!isLowerAsciiLetter(c) && !isAsciiDigitChar(c) && c != '-' && c != '_' && c != ':') return false;
    }
    return true;
}

// An attribute name that the parser reads back as it is: also "_", ":" or "." first, "." inside.
bool isReparsedAttributeName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength) return false;
    if (!isLowerAsciiLetter(name[0]) && name[0] != '_' && name[0] != ':' && name[0] != '.') return false;
    for (char c : name) {
        if (!isLowerAsciiLetter(c) && !isAsciiDigitChar(c) && c != '-' && c != '_' && c != ':' && c != '.') return false;
    }
    return true;
}

// Tags the parser treats apart: the document's own parts, and raw text.
bool isSpecialTag(std::string_view name) {
    return name == "html" || name == "head" || name == "body" || name == "script" || name == "style";
}

// What the parser does with a start tag while another element is open.
class StartTagRules {
public:
    // True when a start tag `next` closes the open element `open` (both checked names).
    bool closes(const xmlChar* open, const xmlChar* next) {
        if (!xmlStrEqual(open, next)) {
            xmlNode probe{};
            probe.type = XML_ELEMENT_NODE;
            probe.name = next;
            return htmlAutoCloseTag(nullptr, open, &probe) != 0;
        }
        // The library answers only for two different names; for one name the parser itself tells.
        const std::string name(view(open));
        auto it = sameName_.find(name);
        if (it == sameName_.end()) {
            const auto probe = parseHtmlFragment("<" + name + "><" + name + "></" + name + "></" + name + ">");
            const xmlNode* outer = firstElementChild(probe->body());
            it = sameName_.emplace(name, outer == nullptr || firstElementChild(outer) == nullptr).first;
        }
        return it->second;
    }

private:
    std::map<std::string, bool, std::less<>> sameName_;
};

bool isEmptyText(const xmlNode* text) { return text->content == nullptr || text->content[0] == '\0'; }

// The sibling after the node, passing over empty text nodes (which the writer leaves out).
const xmlNode* nextWritten(const xmlNode* node) {
    const xmlNode* n = node->next;
    while (n != nullptr && n->type == XML_TEXT_NODE && isEmptyText(n)) n = n->next;
    return n;
}

// Empty text nodes dropped and every run of adjacent text nodes joined into its first one. Each
// run is joined at once: appending one node at a time would copy the text so far each time.
void joinText(Dom& dom, xmlNode* body) {
    std::string joined;
    for (xmlNode* cur = body->children; cur != nullptr;) {
        if (cur->type != XML_TEXT_NODE) {
            cur = nextBelow(body, cur);
            continue;
        }
        xmlNode* const parent = cur->parent;
        xmlNode* first = nullptr;
        bool several = false;
        joined.clear();
        while (cur != nullptr && cur->type == XML_TEXT_NODE) {
            xmlNode* next = cur->next;
            if (!isEmptyText(cur)) {
                if (first == nullptr) {
                    first = cur;
                    cur = next;
                    continue;
                }
                // A lone text is left as it is, without a copy.
                if (!several) joined.assign(view(first->content));
                joined += view(cur->content);
                several = true;
            }
            dom.remove(cur);
            cur = next;
        }
        if (several) xmlNodeSetContentLen(first, xml(joined.c_str()), static_cast<int>(joined.size()));
        if (cur != nullptr) continue;
        // The run ended its parent: on after the parent's subtree.
        xmlNode* up = parent;
        while (up != body && up->next == nullptr) up = up->parent;
        cur = up == body ? nullptr : up->next;
    }
}

// The checks on an element that both round trips share: its name and namespace, whether its
// start tag closes its parent, and whether the parser would give it children.
bool isReparsedElement(StartTagRules& rules, const xmlNode* el) {
    if (el->ns != nullptr || el->nsDef != nullptr || el->parent == nullptr || el->parent->type != XML_ELEMENT_NODE) {
        return false;
    }
    const std::string_view name = view(el->name);
    if (!isReparsedTagName(name) || isSpecialTag(name)) return false;
    if (rules.closes(el->parent->name, el->name)) return false;
    const htmlElemDesc* info = htmlTagLookup(el->name);
    return info == nullptr || !info->empty || el->children == nullptr;
}

// The attribute's value node, or null for an attribute without value; false for anything else.
bool valueText(const xmlAttr* attr, const xmlNode*& text) {
    text = attr->children;
    return text == nullptr || (text->type == XML_TEXT_NODE && text->next == nullptr);
}

bool isUriAttribute(const xmlNode* el, const xmlAttr* attr) {
    const std::string_view name = view(attr->name);
    return name == "href" || name == "src" || name == "action" || (name == "name" && view(el->name) == "a");
}

bool isHtmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// htmlIsBooleanAttr, asked only for names that begin as one of its names does.
bool isBooleanAttribute(const xmlChar* name) {
    static constexpr std::string_view kFirstLetters = "cdimnrsCDIMNRS";
    return name != nullptr && kFirstLetters.find(static_cast<char>(name[0])) != std::string_view::npos &&
           htmlIsBooleanAttr(name) != 0;
}

// The bytes the HTML writer keeps as they are in a URI attribute.
bool isUriByteKept(char c) {
    static constexpr std::string_view kKept = "-_.!~*'()@/:=?;#%&,+<>";
    return isLowerAsciiLetter(c) || (c >= 'A' && c <= 'Z') || isAsciiDigitChar(c) || kKept.find(c) != std::string_view::npos;
}

// The value as the writer escapes it and the parser reads it back: leading blanks dropped,
// every other byte but the kept ones written as %XX.
std::string reparsedUri(std::string_view value) {
    std::size_t start = 0;
    while (start < value.size() && isHtmlBlank(value[start])) ++start;
    const std::string rest(value.substr(start));
    xmlChar* escaped = xmlURIEscapeStr(xml(rest.c_str()), xml("@/:=?;#%&,+<>"));
    if (escaped == nullptr) return rest;
    std::string out(view(escaped));
    xmlFree(escaped);
    return out;
}

bool needsUriEscape(std::string_view value) {
    if (!value.empty() && isHtmlBlank(value[0])) return true;
    for (char c : value) {
        if (!isUriByteKept(c)) return true;
    }
    return false;
}

// True when the HTML round trip gives the attribute back, apart from what settleHtmlAttribute does.
bool isReparsedHtmlAttribute(const xmlNode* el, const xmlAttr* attr) {
    const xmlNode* text = nullptr;
    if (attr->ns != nullptr || !isReparsedAttributeName(view(attr->name)) || !valueText(attr, text)) return false;
    if (text == nullptr || isBooleanAttribute(attr->name)) return true;
    const std::string_view value = view(text->content);
    // The writer drops control bytes and copies "&{...}" and "<!--...-->" unescaped.
    for (char c : value) {
        if (static_cast<unsigned char>(c) < 0x20 && !isHtmlBlank(c)) return false;
    }
    if (value.find("&{") != std::string_view::npos || value.find("<!--") != std::string_view::npos) return false;
    // Escaping leaves only ASCII; any other value must not make the parse repair stray bytes (the
    // test also refuses U+FFFE and U+FFFF, which the parser would keep: a refusal is always safe).
    return isUriAttribute(el, attr) || isXmlSafeText(value);
}

// A boolean attribute is written as its bare name and read back valued by it; a URI attribute is
// written escaped.
void settleHtmlAttribute(xmlNode* el, const xmlAttr* attr) {
    const xmlNode* text = attr->children;
    if (isBooleanAttribute(attr->name)) {
        if (text == nullptr || !xmlStrEqual(text->content, attr->name)) xmlSetProp(el, attr->name, attr->name);
    } else if (text != nullptr && isUriAttribute(el, attr) && needsUriEscape(view(text->content))) {
        xmlSetProp(el, attr->name, xml(reparsedUri(view(text->content)).c_str()));
    }
}

bool isReparsedHtmlElement(StartTagRules& rules, const xmlNode* el) {
    if (!isReparsedElement(rules, el)) return false;
    const htmlElemDesc* info = htmlTagLookup(el->name);
    if (el->children == nullptr && info != nullptr && !info->empty && info->saveEndTag != 0) {
        // Written without its end tag: what follows must close it.
        const xmlNode* next = nextWritten(el);
        if (next != nullptr && (next->type != XML_ELEMENT_NODE || !isReparsedTagName(view(next->name)) ||
                                !rules.closes(el->name, next->name))) {
            return false;
        }
    }
    for (const xmlAttr* attr = el->properties; attr != nullptr; attr = attr->next) {
        if (!isReparsedHtmlAttribute(el, attr)) return false;
    }
    return true;
}

// A comment the parser reads back whole: no "--" inside and no end that could join its markers.
bool isReparsedComment(const xmlNode* comment) {
    if (comment->content == nullptr) return false;
    const std::string_view text = view(comment->content);
    if (!isXmlSafeText(text) || text.find("--") != std::string_view::npos) return false;
    if (!text.empty() && (text.front() == '>' || text.back() == '-')) return false;
    return text.rfind("->", 0) != 0;
}

bool isReparsedXmlElement(StartTagRules& rules, const xmlNode* el) {
    if (!isReparsedElement(rules, el) || !isXmlName(reinterpret_cast<const char*>(el->name))) return false;
    for (const xmlAttr* attr = el->properties; attr != nullptr; attr = attr->next) {
        const xmlNode* text = nullptr;
        if (attr->ns != nullptr || !isReparsedAttributeName(view(attr->name)) ||
            !isXmlName(reinterpret_cast<const char*>(attr->name)) || !valueText(attr, text)) {
            return false;
        }
        if (text != nullptr && !isXmlSafeText(view(text->content))) return false;
    }
    return true;
}

// Blanks the trim takes from one end of the written body; a carriage return is written as a
// character reference and stops it.
bool isTrimmedBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

void trimBodyEnd(Dom& dom, xmlNode* body, bool front) {
    while (xmlNode* text = front ? body->children : body->last) {
        if (text->type != XML_TEXT_NODE) return;
        const std::string_view value = view(text->content);
        std::size_t begin = 0;
        std::size_t end = value.size();
        if (front) {
            while (begin < end && isTrimmedBlank(value[begin])) ++begin;
        } else {
            while (end > begin && isTrimmedBlank(value[end - 1])) --end;
        }
        if (begin == end) {
            dom.remove(text);
            continue;
        }
        if (begin != 0 || end != value.size()) {
            const std::string kept(value.substr(begin, end - begin));
            xmlNodeSetContent(text, xml(kept.c_str()));
        }
        return;
    }
}

// Every node below the body in document order; `visit` may remove the node it is given.
template <class Visit>
bool eachNode(xmlNode* body, Visit&& visit) {
    for (xmlNode* cur = body->children; cur != nullptr;) {
        xmlNode* next = nextBelow(body, cur);
        if (!visit(cur)) return false;
        cur = next;
    }
    return true;
}

}  // namespace

bool settleForHtmlReparse(Dom& dom, xmlNode* body) {
    StartTagRules rules;
    // Everything is checked before anything changes, so that a refused tree is written as it was.
    const bool reparsed = eachNode(body, [&rules](const xmlNode* node) {
        switch (node->type) {
            case XML_TEXT_NODE:
                // The parser keeps the characters XML allows and drops the others.
                return isEmptyText(node) || isXmlSafeText(view(node->content));
            case XML_COMMENT_NODE:
                return isReparsedComment(node);
            case XML_ELEMENT_NODE:
                return isReparsedHtmlElement(rules, node);
            default:
                return false;
        }
    });
    if (!reparsed) return false;
    eachNode(body, [](xmlNode* node) {
        if (node->type == XML_ELEMENT_NODE) {
            for (const xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) settleHtmlAttribute(node, attr);
        }
        return true;
    });
    joinText(dom, body);
    return true;
}

bool settleForXmlReparse(Dom& dom, xmlNode* body) {
    StartTagRules rules;
    const bool reparsed = eachNode(body, [&rules](const xmlNode* node) {
        if (node->type == XML_TEXT_NODE) return isEmptyText(node) || isXmlSafeText(view(node->content));
        return node->type == XML_ELEMENT_NODE && isReparsedXmlElement(rules, node);
    });
    if (!reparsed) return false;
    eachNode(body, [](xmlNode* node) {
        if (node->type == XML_ELEMENT_NODE) {
            // An attribute without value is written with an empty one and read back with it.
            for (const xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
                if (attr->children == nullptr) xmlSetProp(node, attr->name, xml(""));
            }
        }
        return true;
    });
    joinText(dom, body);
    trimBodyEnd(dom, body, true);
    trimBodyEnd(dom, body, false);
    return true;
}

}  // namespace qb::extract::detail
