/*
 * Builds a libxml2 document from a flat run of records, read once from front to back. The reader
 * checks each length before handing out bytes, names and texts are checked before libxml2 sees
 * them, and a stack of open elements turns the sequence back into a tree. A malformed record ends
 * the work with null. Script and style texts that were set aside are put back where their markers
 * stand, each exactly once.
 */
#include "extract/document/parsed_tree.h"

#include <libxml/HTMLtree.h>
#include <libxml/dict.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/utf8_codec.h"
#include "core/work_cancel.h"
#include "extract/document/attribute_limit.h"
#include "extract/document/node_link.h"
#include "extract/document/raw_text.h"

namespace qb::extract::detail {

namespace {

// UTF-8 without NUL.
bool isCleanText(std::string_view s) {
    // ASCII takes the short path. NUL is kept out of it and refused below, since libxml2 reads
    // these strings up to the first NUL and would cut the text there.
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b != 0 && b < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = qb::detail::utf8SequenceAt(s, i);
        if (len == 0 || b == 0) return false;
        i += len;
    }
    return true;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Knows lower case only, so a name has to go through lowerAscii before it is tested.
bool isLetter(char c) { return c >= 'a' && c <= 'z'; }
bool isNameChar(char c) {
    return isLetter(c) || (c >= '0' && c <= '9') || c == ':' || c == '-' || c == '_' || c == '.';
}

// The name in lower case when libxml2's HTML parser could give it: a letter first for an
// element, a letter, "_", ":" or "." first for an attribute, then letters, digits and ":-_.".
// As that parser does, an element's name loses a prefix before its first ":" ("o:p" is "p").
std::optional<std::string> htmlName(std::string_view raw, bool element) {
    if (element) {
        const std::size_t colon = raw.find(':');
        // A colon at either end cuts nothing: ":p" stays whole and then fails the first-letter
        // test, "o:" stays and passes. Only the first colon counts, so "a:b:c" becomes "b:c".
        if (colon != std::string_view::npos && colon > 0 && colon + 1 < raw.size()) raw.remove_prefix(colon + 1);
    }
    if (raw.empty()) return std::nullopt;
    std::string name(raw.size(), '\0');
    std::transform(raw.begin(), raw.end(), name.begin(), lowerAscii);
    const char first = name.front();
    if (!(isLetter(first) || (!element && (first == '_' || first == ':' || first == '.')))) return std::nullopt;
    if (!std::all_of(name.begin(), name.end(), isNameChar)) return std::nullopt;
    return name;
}

// A cursor over the records. at_ never passes the end, which keeps the subtractions below from
// wrapping. After a failed read the cursor may already stand past a length, so the caller has to
// give up rather than try again.
class Reader {
public:
    explicit Reader(std::string_view bytes) : s_(bytes) {}

    bool atEnd() const { return at_ >= s_.size(); }

    std::optional<char> record() {
        if (atEnd()) return std::nullopt;
        return s_[at_++];
    }
    std::optional<std::uint32_t> number() {
        std::uint32_t n = 0;
        if (s_.size() - at_ < sizeof n) return std::nullopt;
        // Copied bytewise because a number may start at any offset, aligned or not. It is read in
        // the machine's own byte order.
        std::memcpy(&n, s_.data() + at_, sizeof n);
        at_ += sizeof n;
        return n;
    }
    std::optional<std::string_view> piece() {
        const std::optional<std::uint32_t> n = number();
        // Compares with the bytes left instead of adding to at_, so a huge length cannot overflow
        // the sum.
        if (!n || s_.size() - at_ < *n) return std::nullopt;
        const std::string_view p = s_.substr(at_, *n);
        at_ += *n;
        return p;
    }
    // A piece of clean text, as a NUL-terminated copy libxml2 can take.
    bool text(std::string& into) {
        const std::optional<std::string_view> p = piece();
        if (!p || !isCleanText(*p)) return false;
        into.assign(p->data(), p->size());
        return true;
    }

private:
    std::string_view s_;
    std::size_t at_ = 0;
};

// The pointer is the string's own buffer, good only until that string changes.
const xmlChar* xml(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
const xmlChar* xml(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Appends an attribute to the element after `last` (the element's last one so far), without
// libxml2's table of ids and without reading references in the value.
xmlAttr* appendAttribute(xmlDoc* doc, xmlNode* element, xmlAttr* last, const std::string& name,
                         const std::string& value) {
    xmlAttr* attr = xmlNewDocProp(doc, xml(name), nullptr);
    // Without memory the attribute is dropped and the old tail returned, so the list stays whole
    // and the next attribute can still be added.
    if (attr == nullptr) return last;
    // An empty value is none, as libxml2's parser gives a bare attribute.
    xmlNode* text = value.empty() ? nullptr : xmlNewDocTextLen(doc, xml(value), static_cast<int>(value.size()));
    if (text != nullptr) {
        text->parent = reinterpret_cast<xmlNode*>(attr);
        attr->children = attr->last = text;
    }
    attr->parent = element;
    attr->prev = last;
    // The caller carries the tail along, which saves walking the list again for each attribute
    // added.
    if (last != nullptr) {
        last->next = attr;
    } else {
        element->properties = attr;
    }
    return attr;
}

// Reads the attributes of one element onto it (when it is not null); false at a fault.
bool readAttributes(Reader& in, std::uint32_t count, xmlDoc* doc, xmlNode* element) {
    if (count > kMaxAttributes) return false;
    std::unordered_set<std::string> names;
    xmlAttr* last = nullptr;
    std::string value;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::optional<std::string_view> rawName = in.piece();
        if (!rawName || !in.text(value)) return false;
        // Skips only after name and value have been read: they must be consumed even for an
        // element left out, or the next record would be read from the wrong place.
        if (element == nullptr) continue;
        std::optional<std::string> name = htmlName(*rawName, false);
        // A name HTML cannot have costs only its attribute, not the document.
        if (!name) continue;
        // The first of equal names wins, compared in lower case: of "HREF" and then "href" the
        // second is dropped. A lone attribute needs no set.
        if (count > 1 && !names.insert(*name).second) continue;
        last = appendAttribute(doc, element, last, *name, value);
    }
    return true;
}

}  // namespace

XmlDocPtr readParsedTree(std::string_view records, std::size_t maxNodes, const std::vector<std::string_view>* setAside,
                         bool* markersAmiss) {
    std::vector<bool> used(setAside != nullptr ? setAside->size() : 0, false);
    std::size_t usedCount = 0;
    // Tells a mismatch of markers apart from other failures, which also return null. The flag is
    // only ever raised here, so the caller has to clear it beforehand.
    const auto amiss = [markersAmiss]() -> XmlDocPtr {
        if (markersAmiss != nullptr) *markersAmiss = true;
        return nullptr;
    };
    XmlDocPtr doc(htmlNewDocNoDtD(nullptr, nullptr));
    if (!doc) return nullptr;
    // With a dictionary on the document, libxml2 keeps each element and attribute name once
    // instead of copying it for each node. The document frees it.
    doc->dict = xmlDictCreate();
    Reader in(records);
    // A document begins with the same link fields as a node, so the root and top-level comments
    // can be linked under it like any other child.
    xmlNode* const top = reinterpret_cast<xmlNode*>(doc.get());
    xmlNode* parent = top;
    // What each open record made: its element, or null for one left out (its children go to the
    // element around it).
    std::vector<xmlNode*> open;
    bool rootSeen = false;
    std::size_t nodes = 0;
    std::string text, name, publicId, systemId;
    WorkCancelPoll poll;
    while (const std::optional<char> kind = in.record()) {
        poll();
        switch (static_cast<TreeRecord>(*kind)) {
            case TreeRecord::doctype: {
                // A doctype is taken once and only before the root; comments may come ahead of it.
                if (parent != top || rootSeen || doc->intSubset != nullptr) return nullptr;
                if (!in.text(name) || !in.text(publicId) || !in.text(systemId)) return nullptr;
                xmlCreateIntSubset(doc.get(), xml(name), publicId.empty() ? nullptr : xml(publicId),
                                   systemId.empty() ? nullptr : xml(systemId));
                break;
            }
            case TreeRecord::element: {
                const std::optional<std::string_view> rawName = in.piece();
                const std::optional<std::uint32_t> count = in.number();
                // Counts elements, also those left out below, and comments further down. Text is
                // not counted.
                if (!rawName || !count || ++nodes > maxNodes) return nullptr;
                const std::optional<std::string> elementName = htmlName(*rawName, true);
                // The only element allowed at the top is one html. A name that failed the check
                // compares unequal too, so the root is never an element left out.
                if (parent == top && (rootSeen || elementName != "html")) return nullptr;
                xmlNode* element = nullptr;
                if (elementName) {
                    element = xmlNewDocNode(doc.get(), nullptr, xml(*elementName), nullptr);
                    if (element == nullptr) return nullptr;
                    // Linked before its attributes are read, so that a fault among them leaves the
                    // element owned by the document and freed with it.
                    linkBefore(parent, element, nullptr);
                }
                if (!readAttributes(in, *count, doc.get(), element)) return nullptr;
                rootSeen = true;
                // Null is pushed as well, to match the close record that will come. With a
                // left-out element inside body, parent stays body, its text lands there, and its
                // close changes nothing.
                open.push_back(element);
                if (element != nullptr) parent = element;
                break;
            }
            case TreeRecord::text:
            case TreeRecord::comment: {
                const bool isComment = static_cast<TreeRecord>(*kind) == TreeRecord::comment;
                if (!in.text(text)) return nullptr;
                // Outside the root only comments may stand.
                if (parent == top && !isComment) return nullptr;
                if (isComment && ++nodes > maxNodes) return nullptr;
                // Script and style text is CDATA, as libxml2's parser gives it.
                const bool raw = !isComment && (xmlStrEqual(parent->name, xml("script")) ||
                                                xmlStrEqual(parent->name, xml("style")));
                if (raw && setAside != nullptr) {
                    // Markers are looked for in script and style text alone. One that ended up
                    // elsewhere stays as plain text, and the count at the end finds it unused.
                    if (const std::optional<std::size_t> index = setAsideIndex(text)) {
                        // An index out of range or met a second time means the markers no longer
                        // match the texts set aside.
                        if (*index >= used.size() || used[*index]) return amiss();
                        used[*index] = true;
                        ++usedCount;
                        // As the parser reads it: NUL is U+FFFD, CR LF and a lone CR are LF.
                        const std::string_view original = (*setAside)[*index];
                        text.clear();
                        // For example "a", CR, LF, CR, "b" becomes "a", LF, LF, "b": the pair
                        // gives one line feed, the lone CR another.
                        for (std::size_t i = 0; i < original.size(); ++i) {
                            if (original[i] == '\0') {
                                text += "\xEF\xBF\xBD";
                            } else if (original[i] == '\r') {
                                text.push_back('\n');
                                if (i + 1 < original.size() && original[i + 1] == '\n') ++i;
                            } else {
                                text.push_back(original[i]);
                            }
                        }
                    }
                }
                // Checked after the replacement, which can lengthen the text: each NUL turns into
                // three bytes. libxml2 takes lengths as int.
                if (text.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
                const int length = static_cast<int>(text.size());
                xmlNode* node = isComment ? xmlNewDocComment(doc.get(), xml(text))
                                : raw     ? xmlNewCDataBlock(doc.get(), xml(text), length)
                                          : xmlNewDocTextLen(doc.get(), xml(text), length);
                if (node == nullptr) return nullptr;
                linkBefore(parent, node, nullptr);
                break;
            }
            case TreeRecord::close: {
                if (open.empty()) return nullptr;
                const xmlNode* closed = open.back();
                open.pop_back();
                // The parent is read from the tree: elements left out were never linked, so this
                // is the nearest one kept, or the document once the root closes.
                if (closed != nullptr) parent = closed->parent;
                break;
            }
            default:
                return nullptr;
        }
    }
    if (!rootSeen) return nullptr;
    // A text set aside but never called for would be missing from the tree, so the result is
    // refused.
    if (usedCount != used.size()) return amiss();
    return doc;
}

}  // namespace qb::extract::detail
