/*
 * Reads, edits and walks libxml2 nodes through small helpers, most of which answer a null or
 * unsuitable node with an empty value, false or no action. Element names are compared without
 * regard to ASCII case, while single attributes are looked up by exact name. The walks over a
 * whole subtree rest on nextBelow, which follows the tree's own links instead of recursing, so a
 * deep page does not use up the stack.
 */
#include <cstring>

#include "core/helpers.h"
#include "extract/dom.h"
#include "extract/node_link.h"

namespace qb::extract::detail {

namespace {

const xmlChar* xml(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Takes ownership: the string came from libxml2's allocator and has to go back through xmlFree.
std::string takeXmlString(xmlChar* s) {
    if (s == nullptr) return {};
    std::string out(reinterpret_cast<const char*>(s));
    xmlFree(s);
    return out;
}

}  // namespace

bool isElement(const xmlNode* node) { return node != nullptr && node->type == XML_ELEMENT_NODE; }

// CDATA sections count as text.
bool isText(const xmlNode* node) {
    return node != nullptr && (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE);
}

std::string tagName(const xmlNode* node) {
    if (!isElement(node) || node->name == nullptr) return {};
    return qb::toLowerAscii(reinterpret_cast<const char*>(node->name));
}

bool hasTag(const xmlNode* node, const char* name) {
    return isElement(node) && node->name != nullptr && name != nullptr && xmlStrcasecmp(node->name, xml(name)) == 0;
}

int headingLevel(const xmlNode* node) {
    if (!isElement(node) || node->name == nullptr) return 0;
    const auto* n = reinterpret_cast<const char*>(node->name);
    // The tests run left to right, so a short name stops at its terminator before n[2] is read.
    // "H2" gives 2, while "hr" and "h10" give 0.
    if ((n[0] == 'h' || n[0] == 'H') && n[1] >= '1' && n[1] <= '6' && n[2] == '\0') return n[1] - '0';
    return 0;
}

bool isHeading(const xmlNode* node) { return headingLevel(node) != 0; }

bool hasAttr(const xmlNode* node, const char* name) {
    return isElement(node) && name != nullptr && xmlHasProp(node, xml(name)) != nullptr;
}

// A missing attribute and an empty one both give an empty string; hasAttr tells them apart.
std::string getAttr(const xmlNode* node, const char* name) {
    if (!isElement(node) || name == nullptr) return {};
    return takeXmlString(xmlGetProp(node, xml(name)));
}

void setAttr(xmlNode* node, const char* name, const std::string& value) {
    if (!isElement(node) || name == nullptr) return;
    xmlSetProp(node, xml(name), xml(value.c_str()));
}

void removeAttr(xmlNode* node, const char* name) {
    if (!isElement(node) || name == nullptr) return;
    xmlAttr* attr = xmlHasProp(node, xml(name));
    // xmlHasProp may also answer with a declaration from the DTD, which is not ours to remove.
    if (attr != nullptr && attr->type == XML_ATTRIBUTE_NODE && attr->parent == node) xmlRemoveProp(attr);
}

void keepOnlyAttrs(xmlNode* node, const std::set<std::string>& lowerNames) {
    if (!isElement(node)) return;
    xmlAttr* attr = node->properties;
    while (attr != nullptr) {
        // Read first, because xmlRemoveProp frees the attribute.
        xmlAttr* next = attr->next;
        // An attribute in a namespace goes even when its local name is listed, so "href" does not
        // keep a namespaced xlink:href.
        const bool keep = attr->ns == nullptr && attr->name != nullptr &&
                          lowerNames.count(qb::toLowerAscii(reinterpret_cast<const char*>(attr->name))) != 0;
        if (!keep) xmlRemoveProp(attr);
        attr = next;
    }
}

std::string textContent(const xmlNode* node) {
    if (node == nullptr) return {};
    switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
        case XML_DOCUMENT_FRAG_NODE:
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            // A comment or processing instruction gives its own text when asked directly, but the
            // walk below leaves such nodes out of an element's text.
            return node->content == nullptr ? std::string() : reinterpret_cast<const char*>(node->content);
        default:
            return takeXmlString(xmlNodeGetContent(node));
    }
    // The same text as xmlNodeGetContent, gathered into one string: the parser's own buffer
    // grows by exact sizes, which costs quadratic time on a large page.
    std::string out;
    for (const xmlNode* cur = node->children; cur != nullptr; cur = nextBelow(node, cur)) {
        if ((cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE) && cur->content != nullptr) {
            out += reinterpret_cast<const char*>(cur->content);
        }
    }
    return out;
}

bool isInDocument(const xmlNode* node) {
    for (const xmlNode* n = node; n != nullptr; n = n->parent) {
        if (n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE) return true;
    }
    // The parents of a detached subtree end in null without reaching a document.
    return false;
}

bool isAncestorOrSelf(const xmlNode* ancestor, const xmlNode* node) {
    // Two null pointers do not count as the same node.
    if (ancestor == nullptr) return false;
    for (const xmlNode* n = node; n != nullptr; n = n->parent) {
        if (n == ancestor) return true;
    }
    return false;
}

xmlNode* parentElement(const xmlNode* node) {
    // The top element's parent is the document, so it has no parent element.
    if (node == nullptr || node->parent == nullptr || node->parent->type != XML_ELEMENT_NODE) return nullptr;
    return node->parent;
}

xmlNode* firstElementChild(const xmlNode* node) {
    if (node == nullptr) return nullptr;
    for (xmlNode* c = node->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) return c;
    }
    return nullptr;
}

// The list is a snapshot, so a caller can move or unlink children while going through it.
NodeList childNodes(const xmlNode* node) {
    NodeList out;
    if (node == nullptr) return out;
    for (xmlNode* c = node->children; c != nullptr; c = c->next) out.push_back(c);
    return out;
}

NodeList childElements(const xmlNode* node) {
    NodeList out;
    if (node == nullptr) return out;
    for (xmlNode* c = node->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) out.push_back(c);
    }
    return out;
}

// Freeing one element of the list also frees those below it, whose entries then dangle.
NodeList descendantElements(const xmlNode* node) {
    NodeList out;
    if (node == nullptr) return out;
    for (xmlNode* cur = node->children; cur != nullptr; cur = nextBelow(node, cur)) {
        if (cur->type == XML_ELEMENT_NODE) out.push_back(cur);
    }
    return out;
}

// Gives the next node in document order; cur must not be null and should lie below root. When cur
// is to be unlinked, ask for its successor first, since unlinking clears the links used here.
xmlNode* nextBelow(const xmlNode* root, const xmlNode* cur) {
    // Only elements are entered: entity references share children with their declarations,
    // and nothing else holds elements.
    if (cur->type == XML_ELEMENT_NODE && cur->children != nullptr) return cur->children;
    // Climbs to the nearest ancestor with a following sibling. If root holds a and c, and a holds
    // b, then b leads up to a and on to c, and from c the climb meets root and ends. Checking root
    // before its `next` keeps the walk from leaving the subtree.
    while (cur != nullptr && cur->next == nullptr) {
        cur = cur->parent;
        if (cur == root) return nullptr;
    }
    return cur != nullptr ? cur->next : nullptr;
}

void insertChild(xmlNode* parent, xmlNode* node, xmlNode* ref) {
    if (parent == nullptr || node == nullptr || node == ref) return;
    // Linking a node under itself or its own descendant would make a cycle.
    if (isAncestorOrSelf(node, parent)) return;
    // Detaches the node from its old parent and siblings, which would otherwise still point to it.
    xmlUnlinkNode(node);
    // A ref that is not a child of parent is passed as null. It cannot be the node just unlinked,
    // as that case returned above.
    linkBefore(parent, node, (ref != nullptr && ref->parent == parent) ? ref : nullptr);
}

}  // namespace qb::extract::detail
