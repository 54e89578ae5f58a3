/*
 * Turns parts of a libxml2 tree into strings, as HTML or as XML. HTML is dumped straight from the
 * nodes in their own document. For XML, a node's children are copied under a div in a fresh
 * document, that copy is repaired in place, and the div's children are written out, so the repairs
 * never touch the source tree. Both ways end in a memory buffer whose content is copied into the
 * result, and a null node or a failed buffer allocation gives an empty string.
 */
#include <libxml/HTMLtree.h>
#include <libxml/xmlsave.h>

#include <set>
#include <vector>

#include "core/work_cancel.h"
#include "extract/document/dom.h"
#include "extract/document/node_link.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

const xmlChar* xml(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

struct OutputBufferCloser {
    void operator()(xmlOutputBuffer* buf) const noexcept { xmlOutputBufferClose(buf); }
};
using OutputBufferPtr = std::unique_ptr<xmlOutputBuffer, OutputBufferCloser>;

// Flushes first, so that output still pending is counted in the size. The result is a copy and
// outlives the buffer, which stays the caller's.
std::string bufferText(xmlOutputBuffer* buf) {
    xmlOutputBufferFlush(buf);
    const xmlChar* content = xmlOutputBufferGetContent(buf);
    if (content == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(content), xmlOutputBufferGetSize(buf));
}

// Sets the document's table of ids aside while it lives. A copy of its nodes then gets no table
// of ids either, which for many ids takes long to fill and to free; a copy that is only written
// out needs none.
class IdsSetAside {
public:
    explicit IdsSetAside(xmlDoc* doc) : doc_(doc), ids_(doc != nullptr ? doc->ids : nullptr) {
        if (doc_ != nullptr) doc_->ids = nullptr;
    }
    // The table goes back on every way out of the scope, an exception included; the document must
    // still be alive then.
    ~IdsSetAside() {
        if (doc_ != nullptr) doc_->ids = ids_;
    }
    IdsSetAside(const IdsSetAside&) = delete;
    IdsSetAside& operator=(const IdsSetAside&) = delete;

private:
    xmlDoc* doc_;
    void* ids_;
};

// Writes the HTML text of each node into one buffer.
std::string dumpHtml(const std::vector<xmlNode*>& nodes) {
    if (nodes.empty()) return {};
    OutputBufferPtr buf(xmlAllocOutputBuffer(nullptr));
    if (!buf) return {};
    // Format 0 adds no line breaks or indentation, which would become part of the text.
    for (xmlNode* n : nodes) htmlNodeDumpFormatOutput(buf.get(), n->doc, n, "UTF-8", 0);
    return bufferText(buf.get());
}

bool isVoidElement(const xmlNode* node) {
    static const std::set<std::string> kVoid = {"area", "base", "br",   "col",   "embed",  "hr",   "img",
                                                "input", "link", "meta", "source", "track", "wbr"};
    return kVoid.count(tagName(node)) != 0;
}

std::string xmlText(const xmlChar* s) { return s == nullptr ? std::string() : reinterpret_cast<const char*>(s); }

void makeElementNameAndAttrsSafe(xmlNode* el) {
    // Renaming rather than removing the element keeps its children and their text in place.
    if (!isXmlName(reinterpret_cast<const char*>(el->name))) xmlNodeSetName(el, xml("span"));
    xmlAttr* attr = el->properties;
    while (attr != nullptr) {
        // Read ahead, because xmlRemoveProp frees the attribute.
        xmlAttr* next = attr->next;
        // A colon fails isXmlName, so an attribute whose plain name is "xml:lang" is removed as
        // well.
        if (attr->ns != nullptr || !isXmlName(reinterpret_cast<const char*>(attr->name))) {
            xmlRemoveProp(attr);
        } else {
            // The common case, one text child that is safe already, is checked without a copy.
            const xmlNode* text = attr->children;
            if (text != nullptr && text->next == nullptr && text->type == XML_TEXT_NODE && text->content != nullptr &&
                isXmlSafeText(reinterpret_cast<const char*>(text->content))) {
                attr = next;
                continue;
            }
            // Joins the value when it is split over several children; the string is ours to free.
            xmlChar* raw = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attr));
            const std::string value = xmlText(raw);
            xmlFree(raw);
            const std::string safe = toXmlSafeText(value);
            if (safe != value) xmlSetProp(el, attr->name, xml(safe.c_str()));
        }
        attr = next;
    }
}

// Puts a plain text node with safe content in the place of the old one. CDATA is replaced even
// when its content is safe already, so only text nodes remain.
void makeTextSafe(xmlDoc* doc, xmlNode* text) {
    if (text->type == XML_TEXT_NODE && isXmlSafeText(text->content == nullptr ? "" : reinterpret_cast<const char*>(text->content))) {
        return;
    }
    const std::string value = xmlText(text->content);
    const std::string safe = toXmlSafeText(value);
    if (text->type == XML_TEXT_NODE && safe == value) return;
    xmlNode* fresh = xmlNewDocTextLen(doc, xml(safe.c_str()), static_cast<int>(safe.size()));
    if (fresh == nullptr) return;
    // The new node is linked first, since the old one marks the place. If it could not be made,
    // the old node stays.
    linkBefore(text->parent, fresh, text);
    xmlUnlinkNode(text);
    xmlFreeNode(text);
}

}  // namespace

// Tests bytes, not decoded characters: a byte from 0x80 up counts as a letter, and digits, "-" and
// "." may not come first. So "h1" passes, while "1h" and "a:b" fail.
bool isXmlName(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    for (const char* p = name; *p != '\0'; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        const bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b >= 0x80;
        const bool more = (b >= '0' && b <= '9') || b == '-' || b == '.';
        if (!(letter || (p != name && more))) return false;
    }
    return true;
}

// Repairs everything below parent but leaves the parent's own name and attributes alone. Nodes are
// replaced or freed on the way, so callers must not hold pointers to text below it.
void makeXmlSafe(xmlDoc* doc, xmlNode* parent) {
    if (parent == nullptr) return;
    // Depth-first without recursion: deeply nested pages must not exhaust the stack.
    struct Frame {
        xmlNode* element;
        xmlNode* next;
    };
    std::vector<Frame> stack{{parent, parent->children}};
    WorkCancelPoll poll;
    while (!stack.empty()) {
        poll();
        xmlNode* child = stack.back().next;
        if (child == nullptr) {
            xmlNode* done = stack.back().element;
            stack.pop_back();
            // Tested only once the children are done, because dropping them can empty an element:
            // a p holding just a comment ends up here. The empty text child makes it print as
            // <p></p> instead of <p/>, which an HTML parser would read as an open p; br and its
            // like stay <br/>.
            if (done != parent && done->children == nullptr && !isVoidElement(done)) {
                xmlNode* empty = xmlNewDocText(doc, xml(""));
                if (empty != nullptr) linkBefore(done, empty, nullptr);
            }
            continue;
        }
        // Moves on before the child is handled, as the steps below may free it.
        stack.back().next = child->next;
        switch (child->type) {
            case XML_ELEMENT_NODE:
                makeElementNameAndAttrsSafe(child);
                stack.push_back({child, child->children});
                break;
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                makeTextSafe(doc, child);
                break;
            // Comments, processing instructions, entity references and the like are dropped with
            // what they hold.
            default:
                xmlUnlinkNode(child);
                xmlFreeNode(child);
                break;
        }
    }
}

std::string outerHtml(xmlNode* node) {
    if (node == nullptr) return {};
    return dumpHtml({node});
}

std::string innerHtml(xmlNode* node) {
    if (node == nullptr) return {};
    return dumpHtml(childNodes(node));
}

std::string innerXml(xmlNode* node) {
    if (node == nullptr) return {};
    XmlDocPtr doc(xmlNewDoc(xml("1.0")));
    if (!doc) return {};
    // Duplicated because the document frees its encoding string with itself.
    doc->encoding = xmlStrdup(xml("UTF-8"));
    xmlNode* div = xmlNewDocNode(doc.get(), nullptr, xml("div"), nullptr);
    if (div == nullptr) return {};
    xmlDocSetRootElement(doc.get(), div);
    WorkCancelPoll poll;
    {
        // The inner scope gives the source document its ids back as soon as the copying ends.
        const IdsSetAside noIds(node->doc);
        for (xmlNode* c = node->children; c != nullptr; c = c->next) {
            poll();
            xmlNode* copy = xmlDocCopyNode(c, doc.get(), 1);
            if (copy != nullptr) linkBefore(div, copy, nullptr);
        }
    }
    makeXmlSafe(doc.get(), div);
    OutputBufferPtr buf(xmlAllocOutputBuffer(nullptr));
    if (!buf) return {};
    // Written child by child, so the helper div does not show in the result.
    for (xmlNode* c = div->children; c != nullptr; c = c->next) {
        poll();
        xmlNodeDumpOutput(buf.get(), doc.get(), c, 0, 0, "UTF-8");
    }
    return bufferText(buf.get());
}

}  // namespace qb::extract::detail
