/*
 * Reduces a body to a fixed set of elements and attributes, and rewrites its links and image
 * sources as checked absolute addresses. The walk goes bottom up with its own stack: some elements
 * are removed with all they hold, others are unwrapped so that their content stays, and the rest
 * have their attributes filtered. The base address is cut down to a web address once, before the
 * walk, and every reference is resolved against it. The node passed in is only a container and is
 * not cleaned itself.
 */
#include <set>
#include <string>
#include <vector>

#include "core/helpers.h"
#include "extract/article/sanitize_body.h"
#include "extract/fetch/url.h"
#include "extract/metadata/page_meta.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

using TagSet = std::set<std::string, std::less<>>;

// An element missing here loses its tags but keeps its content, unless droppedElements names it.
const TagSet& allowedElements() {
    static const TagSet tags = {"h1",     "h2",   "h3",   "h4",     "h5",     "h6",         "p",     "br",
                                "hr",     "ul",   "ol",   "li",     "blockquote", "pre",  "code",  "b",
                                "strong", "i",    "em",   "u",      "s",      "del",        "sub",   "sup",
                                "span",   "a",    "img",  "figure", "figcaption", "table", "thead", "tbody",
                                "tr",     "th",   "td",   "caption", "dl",    "dt",         "dd"};
    return tags;
}

// Elements that go with everything inside them, because their content is code, drawing, formula
// parts or form text and not prose.
const TagSet& droppedElements() {
    static const TagSet tags = {"annotation-xml", "audio",    "colgroup", "desc",     "foreignobject", "head",
                                "iframe",         "math",     "mi",       "mn",       "mo",            "ms",
                                "mtext",          "noembed",  "noframes", "noscript", "plaintext",     "script",
                                "style",          "svg",      "template", "title",    "video",         "xmp",
                                "object",         "embed",    "select",   "textarea", "button"};
    return tags;
}

// Whatever is not named here goes, style and event handlers included. Only href and src hold
// addresses, and cleanUrlAttributes checks just those two, so another address attribute added here
// needs a check there.
const std::set<std::string>& allowedAttributes() {
    static const std::set<std::string> names = {"href", "src", "alt", "id", "colspan", "rowspan", "dir"};
    return names;
}

// The trimmed reference resolved against the base, or "" when it or its result is unsafe.
std::string safeResolved(const std::string& value, const std::string& base, bool allowData) {
    if (value.empty() || isUnsafeUrl(value, allowData)) return {};
    std::string resolved = resolveUrl(value, base);
    // Checked again because resolving can change the scheme; data: is refused in the result
    // whatever allowData says.
    if (resolved.empty() || isUnsafeUrl(resolved, false)) return {};
    return resolved;
}

void cleanUrlAttributes(xmlNode* el, const std::string& base) {
    // A reference that fails loses only its attribute; the element and its text stay.
    if (hasAttr(el, "href")) {
        const std::string resolved = safeResolved(qb::trim(getAttr(el, "href")), base, false);
        if (resolved.empty()) {
            removeAttr(el, "href");
        } else {
            setAttr(el, "href", resolved);
        }
    }
    if (hasAttr(el, "src")) {
        const std::string v = qb::trim(getAttr(el, "src"));
        if (startsWithNoCase(v, "data:")) {
            // An inline image stays exactly as written; no other inline source is kept.
            if (!(hasTag(el, "img") && startsWithNoCase(v, "data:image/"))) removeAttr(el, "src");
        } else {
            const std::string resolved = safeResolved(v, base, true);
            if (resolved.empty()) {
                removeAttr(el, "src");
            } else {
                setAttr(el, "src", resolved);
            }
        }
    }
}

// A direction stays only as "rtl" or "ltr".
void keepDirection(xmlNode* el) {
    if (!hasAttr(el, "dir")) return;
    const std::string dir = directionValue(getAttr(el, "dir"));
    if (dir.empty()) {
        removeAttr(el, "dir");
    } else {
        setAttr(el, "dir", dir);
    }
}

// Runs when everything inside the element is done, so the children that unwrapping moves up to the
// parent are already cleaned.
void finishElement(Dom& dom, xmlNode* el, const std::string& base) {
    if (allowedElements().count(tagName(el)) == 0) {
        dom.unwrap(el);
        return;
    }
    keepOnlyAttrs(el, allowedAttributes());
    cleanUrlAttributes(el, base);
    keepDirection(el);
}

}  // namespace

// Only a web base is used, so that a page or a base element of another scheme can never turn
// relative links into script or local URLs.
std::string webBaseUrl(const std::string& url) {
    auto parsed = parseUrl(qb::trim(url));
    // An empty result means there is no base to resolve against; it comes from an address that
    // does not parse, has another scheme or lacks a host.
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || parsed->host.empty()) return {};
    return formatUrl(*parsed);
}

// Compares a lower-case copy without blanks and control characters, so "Java Script:" with a space
// or tab inside is still read as "javascript:".
bool isUnsafeUrl(const std::string& url, bool allowData) {
    static const char* const kRejected[] = {"javascript:", "vbscript:", "file:", "blob:"};
    std::string compact;
    for (char c : url) {
        if (static_cast<unsigned char>(c) <= 0x20) continue;
        compact += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        // "javascript:" has 11 characters; a longer prefix added to the list needs this limit
        // raised, or it could never match.
        if (compact.size() >= 11) break;  // the longest prefix tested
    }
    for (const char* scheme : kRejected) {
        if (compact.rfind(scheme, 0) == 0) return true;
    }
    return !allowData && compact.rfind("data:", 0) == 0;
}

void sanitizeAttributes(Dom& dom, xmlNode* node, const std::string& baseUrl) {
    if (node == nullptr) return;
    const std::string base = webBaseUrl(baseUrl);
    // Children before their parent, without recursion: each element is cleaned (or unwrapped)
    // after everything inside it, over snapshots of the child lists.
    struct Frame {
        // The child list is a snapshot, so removing, replacing or unwrapping a child does not
        // disturb the walk over its siblings.
        xmlNode* element;
        NodeList children;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back({node, childNodes(node)});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.children.size()) {
            // Copied out first, since popping destroys the frame that the reference points to.
            xmlNode* done = frame.element;
            stack.pop_back();
            if (done != node) finishElement(dom, done, base);
            continue;
        }
        // The index moves on before anything is pushed: a push may reallocate the stack, after
        // which the frame reference must not be used.
        xmlNode* child = frame.children[frame.next++];
        switch (child->type) {
            case XML_ELEMENT_NODE:
                // An unknown element such as font is not removed here but walked like an allowed
                // one, and unwrapped by finishElement afterwards.
                if (allowedElements().count(tagName(child)) == 0 && droppedElements().count(tagName(child)) != 0) {
                    dom.remove(child);
                } else {
                    stack.push_back({child, childNodes(child)});
                }
                break;
            case XML_TEXT_NODE:
                break;
            // Becomes an ordinary text node, so its characters are escaped on writing like all
            // other text.
            case XML_CDATA_SECTION_NODE: {
                const std::string text = child->content != nullptr ? reinterpret_cast<const char*>(child->content) : "";
                dom.replace(child, dom.createText(text));
                break;
            }
            // Comments, processing instructions and other node types have no place in the body.
            default:
                dom.remove(child);
                break;
        }
    }
}

}  // namespace qb::extract::detail
