#include <cstring>

#include "core/helpers.h"
#include "core/work_cancel.h"
#include "extract/document/dom.h"
#include "extract/document/node_link.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

const xmlChar* xml(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

unsigned char lowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

std::string takeXmlString(xmlChar* s) {
    if (s == nullptr) return {};
    std::string out(reinterpret_cast<const char*>(s));
    xmlFree(s);
    return out;
}

}  // namespace

bool isElement(const xmlNode* node) { return node != nullptr && node->type == XML_ELEMENT_NODE; }

bool isText(const xmlNode* node) {
    return node != nullptr && (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE);
}

std::string tagName(const xmlNode* node) {
    if (!isElement(node) || node->name == nullptr) return {};
    return qb::toLowerAscii(reinterpret_cast<const char*>(node->name));
}

bool hasTag(const xmlNode* node, const char* name) {
    if (!isElement(node) || node->name == nullptr || name == nullptr) return false;
    // xmlStrcasecmp's answer, without the call: selectors test every element against many names.
    const auto* a = node->name;
    const auto* b = reinterpret_cast<const unsigned char*>(name);
    for (;; ++a, ++b) {
        if (lowerAscii(*a) != lowerAscii(*b)) return false;
        if (*a == '\0') return true;
    }
}

int headingLevel(const xmlNode* node) {
    if (!isElement(node) || node->name == nullptr) return 0;
    const auto* n = reinterpret_cast<const char*>(node->name);
    if ((n[0] == 'h' || n[0] == 'H') && n[1] >= '1' && n[1] <= '6' && n[2] == '\0') return n[1] - '0';
    return 0;
}

bool isHeading(const xmlNode* node) { return headingLevel(node) != 0; }

namespace {

// xmlHasProp's answer: the node's own attribute of that name, else a default from a DTD. The
// node's attributes are compared in place, and the DTD asked only when it declares attributes.
const xmlAttr* findProp(const xmlNode* node, const char* name) {
    for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        if (a->name != nullptr && std::strcmp(reinterpret_cast<const char*>(a->name), name) == 0) return a;
    }
    const xmlDoc* doc = node->doc;
    const bool declares = doc != nullptr && ((doc->intSubset != nullptr && doc->intSubset->attributes != nullptr) ||
                                             (doc->extSubset != nullptr && doc->extSubset->attributes != nullptr));
    return declares ? xmlHasProp(node, xml(name)) : nullptr;
}

}  // namespace

bool hasAttr(const xmlNode* node, const char* name) {
    return isElement(node) && name != nullptr && findProp(node, name) != nullptr;
}

std::string getAttr(const xmlNode* node, const char* name) {
    if (!isElement(node) || name == nullptr) return {};
    return takeXmlString(xmlGetProp(node, xml(name)));
}

std::string_view attrView(const xmlNode* node, const char* name, std::string& copy) {
    if (!isElement(node) || name == nullptr) return {};
    const xmlAttr* attr = findProp(node, name);
    if (attr == nullptr) return {};
    const xmlNode* value = attr->children;
    if (attr->type == XML_ATTRIBUTE_NODE && value != nullptr && value->next == nullptr &&
        (value->type == XML_TEXT_NODE || value->type == XML_CDATA_SECTION_NODE)) {
        return value->content == nullptr ? std::string_view() : reinterpret_cast<const char*>(value->content);
    }
    copy = getAttr(node, name);
    return copy;
}

void setAttr(xmlNode* node, const char* name, const std::string& value) {
    if (!isElement(node) || name == nullptr) return;
    const xmlChar* text = xml(value.c_str());
    if (!xmlCheckUTF8(text)) {
        xmlSetProp(node, xml(name), text);
        return;
    }
    // The value goes in after the attribute is made: given at once, an id of an HTML page would
    // be entered in libxml2's table of ids (see finish in dom.cpp).
    xmlAttr* attr = xmlSetProp(node, xml(name), nullptr);
    if (attr == nullptr) return;
    xmlNode* child = xmlNewDocText(node->doc, text);
    if (child == nullptr) return;
    child->parent = reinterpret_cast<xmlNode*>(attr);
    attr->children = child;
    attr->last = child;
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
        xmlAttr* next = attr->next;
        const bool keep = attr->ns == nullptr && attr->name != nullptr &&
                          lowerNames.count(qb::toLowerAscii(reinterpret_cast<const char*>(attr->name))) != 0;
        if (!keep) xmlRemoveProp(attr);
        attr = next;
    }
}

namespace {

// Hands the text of the node to `piece` in order: its own content for a text-like node, every
// text and CDATA node below it for an element or document.
template <class Piece>
void eachTextPiece(const xmlNode* node, Piece&& piece) {
    if (node == nullptr) return;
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
            if (node->content != nullptr) piece(reinterpret_cast<const char*>(node->content));
            return;
        default:
            piece(takeXmlString(xmlNodeGetContent(node)));
            return;
    }
    for (const xmlNode* cur = node->children; cur != nullptr; cur = nextBelow(node, cur)) {
        if ((cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE) && cur->content != nullptr) {
            piece(reinterpret_cast<const char*>(cur->content));
        }
    }
}

CollapsedLength collapsedMeasure(const xmlNode* node) {
    CollapsedLength length;
    eachTextPiece(node, [&length](std::string_view text) { length.add(text); });
    return length;
}

}  // namespace

std::string textContent(const xmlNode* node) {
    // The same text as xmlNodeGetContent, gathered into one string: the parser's own buffer
    // grows by exact sizes, which costs quadratic time on a large page.
    std::string out;
    eachTextPiece(node, [&out](std::string_view text) { out += text; });
    return out;
}

std::string collapsedText(const xmlNode* node) { return collapseWhitespace(textContent(node)); }

std::size_t textLength(const xmlNode* node) { return collapsedMeasure(node).count(); }

bool hasVisibleText(const xmlNode* node) { return !collapsedMeasure(node).empty(); }

bool isInDocument(const xmlNode* node) {
    for (const xmlNode* n = node; n != nullptr; n = n->parent) {
        if (n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE) return true;
    }
    return false;
}

bool isAncestorOrSelf(const xmlNode* ancestor, const xmlNode* node) {
    if (ancestor == nullptr) return false;
    for (const xmlNode* n = node; n != nullptr; n = n->parent) {
        if (n == ancestor) return true;
    }
    return false;
}

xmlNode* parentElement(const xmlNode* node) {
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

NodeList descendantElements(const xmlNode* node) {
    NodeList out;
    if (node == nullptr) return out;
    WorkCancelPoll poll;
    for (xmlNode* cur = node->children; cur != nullptr; cur = nextBelow(node, cur)) {
        poll();
        if (cur->type == XML_ELEMENT_NODE) out.push_back(cur);
    }
    return out;
}

xmlNode* nextBelow(const xmlNode* root, const xmlNode* cur) {
    // Only elements are entered: entity references share children with their declarations,
    // and nothing else holds elements.
    if (cur->type == XML_ELEMENT_NODE && cur->children != nullptr) return cur->children;
    return nextPastSubtree(root, cur);
}

xmlNode* nextPastSubtree(const xmlNode* root, const xmlNode* cur) {
    while (cur != nullptr && cur != root && cur->next == nullptr) cur = cur->parent;
    return cur != nullptr && cur != root ? cur->next : nullptr;
}

void insertChild(xmlNode* parent, xmlNode* node, xmlNode* ref) {
    if (parent == nullptr || node == nullptr || node == ref) return;
    // Linking a node under itself or its own descendant would make a cycle.
    if (isAncestorOrSelf(node, parent)) return;
    xmlUnlinkNode(node);
    linkBefore(parent, node, (ref != nullptr && ref->parent == parent) ? ref : nullptr);
}

}  // namespace qb::extract::detail
