/*
 * Reads, searches, builds and writes libxml2 trees for the output code. Readers hand back
 * std::string copies, so a caller has no libxml2 string to free. Both list-making searches run on
 * findFirstMatching, the one tree walk here, and serializeNode turns a subtree into text; walk and
 * writer both ask whether the work is to stop. Builders create nodes in the parent's document,
 * which then owns them. Titles, row values and notes pass through xmlSafeText on their way in.
 */
#include "output/doc_helpers.h"

#include <libxml/xmlsave.h>

#include <memory>
#include <new>
#include <utility>

#include "core/helpers.h"
#include "core/output_text.h"
#include "core/work_cancel.h"
#include "extract/document/node_link.h"

namespace qb::output::detail {

namespace {

// Changes only the pointer's type and copies nothing, so the string must outlive the call it is
// passed to.
const xmlChar* xc(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Takes over a string that libxml2 allocated for the caller: copied, then freed with xmlFree. Null
// gives "", which is why attr cannot tell a missing attribute from an empty one; hasAttr can.
std::string takeXmlString(xmlChar* value) {
    if (!value) return {};
    std::string out(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return out;
}


}  // namespace

bool isElement(const xmlNode* node) { return node != nullptr && node->type == XML_ELEMENT_NODE; }

bool isTextNode(const xmlNode* node) {
    return node != nullptr && (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE);
}

// Anything but an element gives "", so comparing the result with a tag name simply fails for text
// and comments.
std::string tagName(const xmlNode* node) {
    if (!isElement(node) || node->name == nullptr) return {};
    return toLowerAscii(reinterpret_cast<const char*>(node->name));
}

int headingLevel(const xmlNode* node) {
    const std::string name = tagName(node);
    // "h3" gives '3' - '0' = 3. "hr" has the right length but fails the digit range, and "h10"
    // fails the length.
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') return name[1] - '0';
    return 0;
}

bool isHeading(const xmlNode* node) { return headingLevel(node) != 0; }

// libxml2 joins the text of the whole subtree into a new string, which takeXmlString frees.
std::string textContent(const xmlNode* node) {
    if (node == nullptr) return {};
    return takeXmlString(xmlNodeGetContent(node));
}

std::string attr(const xmlNode* node, const std::string& name) {
    if (!isElement(node)) return {};
    return takeXmlString(xmlGetProp(node, xc(name.c_str())));
}

bool hasAttr(const xmlNode* node, const std::string& name) {
    return isElement(node) && xmlHasProp(node, xc(name.c_str())) != nullptr;
}

// The list is complete before the caller sees it, so the caller may unlink the children while
// going through it, as moveChildren does.
std::vector<xmlNode*> childNodes(const xmlNode* node) {
    std::vector<xmlNode*> out;
    if (node == nullptr) return out;
    for (xmlNode* c = node->children; c != nullptr; c = c->next) out.push_back(c);
    return out;
}

std::vector<xmlNode*> childElements(const xmlNode* node) {
    std::vector<xmlNode*> out;
    if (node == nullptr) return out;
    for (xmlNode* c = node->children; c != nullptr; c = c->next)
        if (isElement(c)) out.push_back(c);
    return out;
}

// For a (holding b) followed by c, the walk visits a, keeps c in pending, goes down to b, runs out
// of siblings and takes c back. Pending grows with depth, not with the number of siblings.
xmlNode* findFirstMatching(xmlNode* first, const NodePredicate& predicate) {
    // Iterative pre-order walk: deep documents must not exhaust the stack.
    std::vector<xmlNode*> pending;
    WorkCancelPoll poll;
    for (xmlNode* n = first; n != nullptr;) {
        poll();
        if (isElement(n)) {
            // The node's children and next links are read after this call, so a predicate must not
            // unlink or free its node.
            if (predicate(n)) return n;
            if (n->children != nullptr) {
                // Null is not kept, so whatever is popped later is a real node: the next sibling
                // of the nearest ancestor that has one.
                if (n->next != nullptr) pending.push_back(n->next);
                n = n->children;
                continue;
            }
        }
        n = n->next;
        if (n == nullptr && !pending.empty()) {
            n = pending.back();
            pending.pop_back();
        }
    }
    return nullptr;
}

void collectMatching(xmlNode* first, const NodePredicate& predicate, std::vector<xmlNode*>& out) {
    findFirstMatching(first, [&](xmlNode* n) {
        // Answering false even for a match keeps the walk going to its end; its null result is of
        // no use here.
        if (predicate(n)) out.push_back(n);
        return false;
    });
}

std::vector<xmlNode*> findAll(const xmlNode* root, const NodePredicate& predicate) {
    std::vector<xmlNode*> out;
    if (root == nullptr) return out;
    collectMatching(root->children, predicate, out);
    return out;
}

xmlNode* newElement(xmlDoc* doc, xmlNs* ns, const char* name, const char* className) {
    xmlNode* element = xmlNewDocNode(doc, ns, xc(name), nullptr);
    if (element != nullptr && className != nullptr) xmlSetProp(element, xc("class"), xc(className));
    return element;
}

xmlNode* appendElement(xmlNode* parent, xmlNs* ns, const char* name, const char* className) {
    xmlNode* element = newElement(parent->doc, ns, name, className);
    if (element != nullptr) xmlAddChild(parent, element);
    return element;
}

void appendText(xmlNode* parent, const std::string& text) {
    if (text.empty()) return;
    // The text goes in unparsed: "&" stays one character and is escaped when the tree is written.
    xmlNode* node = xmlNewDocTextLen(parent->doc, xc(text.c_str()), static_cast<int>(text.size()));
    // libxml2 may join the new text to a text node already last in the parent and free the new
    // one, so node must not be used after this.
    if (node != nullptr) xmlAddChild(parent, node);
}

// "fig-2" is copied; "2fig" (digit first) and "a:b" (colon) are not. A refused id leaves the
// target as it was.
void copyValidId(const xmlNode* source, xmlNode* target) {
    const std::string id = attr(source, "id");
    if (id.empty()) return;
    const auto first = static_cast<unsigned char>(id[0]);
    if (!isAsciiLetter(first) && first != '_') return;
    for (unsigned char c : id) {
        const bool ok = isAsciiAlnum(c) || c == '-' || c == '.' || c == '_';
        if (!ok) return;
    }
    xmlSetProp(target, xc("id"), xc(id.c_str()));
}

// A row ("Author", "Ann") becomes a p holding a b with "Author: " and then the text "Ann". Labels
// are added as they are, without xmlSafeText, so they must already be text that XML allows.
void appendTitleBlock(xmlNode* parent, xmlNs* ns, const std::string& title,
                      const std::vector<std::pair<std::string, std::string>>& rows) {
    xmlNode* h1 = appendElement(parent, ns, "h1", "title");
    appendText(h1, xmlSafeText(title.empty() ? std::string("Untitled") : title));
    for (const auto& [label, value] : rows) {
        xmlNode* p = appendElement(parent, ns, "p", "meta");
        xmlNode* b = appendElement(p, ns, "b", nullptr);
        appendText(b, label + ": ");
        appendText(p, xmlSafeText(value));
    }
}

void appendSourceNote(xmlNode* parent, xmlNs* ns, const std::string& text) {
    xmlNode* section = appendElement(parent, ns, "section", "source-note");
    appendElement(section, ns, "hr", nullptr);
    xmlNode* p = appendElement(section, ns, "p", nullptr);
    appendText(p, xmlSafeText(text));
}

std::string serializeNode(xmlNode* node, std::size_t* pieces) {
    // Written straight into the string through a callback that also stops the writing once the
    // work is to stop: a large page is written in many pieces, none of them long.
    struct Sink {
        std::string text;
        std::size_t pieces = 0;
    } sink;
    // Captures nothing, so it converts to the plain function pointer libxml2 takes; the sink
    // reaches it as context.
    const auto write = [](void* context, const char* bytes, int length) -> int {
        auto* to = static_cast<Sink*>(context);
        // Counted before the stop is asked, so a piece that is refused counts too.
        ++to->pieces;
        if (workCancelRequested()) return -1;
        to->text.append(bytes, static_cast<std::size_t>(length));
        return length;
    };
    struct CloseSave {
        void operator()(xmlSaveCtxt* ctxt) const { xmlSaveClose(ctxt); }
    };
    {
        // Closing the context flushes what libxml2 still buffers, so the sink is complete only
        // after this block ends.
        const std::unique_ptr<xmlSaveCtxt, CloseSave> ctxt(
            xmlSaveToIO(write, nullptr, &sink, "UTF-8", XML_SAVE_NO_DECL));
        if (!ctxt) return {};
        xmlSaveTree(ctxt.get(), node);
    }
    if (pieces != nullptr) *pieces = sink.pieces;
    // A stopped write leaves the text cut short; throwing here keeps that half page from being
    // returned.
    checkWorkCancel();
    return std::move(sink.text);
}

// One pass over the characters, so the "&" of an entity just written is not escaped again. In
// attribute mode the value must stand in double quotes, since a single quote is left alone.
void appendEscaped(const std::string& text, std::string& out, bool inAttribute) {
    const std::string safe = xmlSafeText(text);
    for (char c : safe) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"':
                if (inAttribute)
                    out += "&quot;";
                else
                    out += c;
                break;
            default: out += c;
        }
    }
}

void XmlDocFree::operator()(xmlDoc* doc) const {
    if (doc != nullptr) xmlFreeDoc(doc);
}

// Running out of memory throws, so the result is never null; a document without its root is freed
// by its pointer.
XmlDocPtr newDocumentWithRoot(const char* rootName) {
    XmlDocPtr doc(xmlNewDoc(xc("1.0")));
    if (!doc) throw std::bad_alloc();
    xmlNode* root = xmlNewDocNode(doc.get(), nullptr, xc(rootName), nullptr);
    if (root == nullptr) throw std::bad_alloc();
    xmlDocSetRootElement(doc.get(), root);
    return doc;
}

// The value is stored unescaped and escaped when the tree is written.
void setAttr(xmlNode* element, const char* name, const std::string& value) {
    xmlSetProp(element, xc(name), xc(value.c_str()));
}

void moveChildren(xmlNode* from, xmlNode* to) {
    // Goes through a list made beforehand, because unlinking a child clears its next pointer.
    for (xmlNode* child : childNodes(from)) {
        xmlUnlinkNode(child);
        // Not joined to a text node before it, which would copy that text each time.
        extract::detail::linkBefore(to, child, nullptr);
    }
}

}  // namespace qb::output::detail
