#pragma once
#include <libxml/tree.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qb::output::detail {

// Null-safe readers: a null node gives false, "", 0 or an empty list.
bool isElement(const xmlNode* node);
bool isTextNode(const xmlNode* node);  // text or CDATA
std::string tagName(const xmlNode* node);  // lower-cased element name
bool isHeading(const xmlNode* node);
int headingLevel(const xmlNode* node);
std::string textContent(const xmlNode* node);
std::string attr(const xmlNode* node, const std::string& name);
bool hasAttr(const xmlNode* node, const std::string& name);
std::vector<xmlNode*> childNodes(const xmlNode* node);
std::vector<xmlNode*> childElements(const xmlNode* node);

using NodePredicate = std::function<bool(xmlNode*)>;

// Descendant elements of root (root excluded) matching the predicate, in document order.
// The list is a snapshot: freeing an element that is still to be visited is the caller's fault.
std::vector<xmlNode*> findAll(const xmlNode* root, const NodePredicate& predicate);

// The first matching element among first, its following siblings and their descendants
// (each element before its children, children before the next sibling), or null.
xmlNode* findFirstMatching(xmlNode* first, const NodePredicate& predicate);

// Appends the matching elements among first, its following siblings and their descendants.
void collectMatching(xmlNode* first, const NodePredicate& predicate, std::vector<xmlNode*>& out);

// A new element that belongs to no parent yet (free it with xmlFreeNode when unused).
xmlNode* newElement(xmlDoc* doc, xmlNs* ns, const char* name, const char* className);

// Created in the parent's document and added as its last child.
xmlNode* appendElement(xmlNode* parent, xmlNs* ns, const char* name, const char* className);

// Adds a text node holding text unchanged; nothing for "".
void appendText(xmlNode* parent, const std::string& text);

// Copies source's id to target when it is a valid XML name of ASCII letters, digits, "-", "." and "_".
void copyValidId(const xmlNode* source, xmlNode* target);

// h1.title with the title ("Untitled" when empty), then one p.meta per (label, value) row.
void appendTitleBlock(xmlNode* parent, xmlNs* ns, const std::string& title,
                      const std::vector<std::pair<std::string, std::string>>& rows);

// section.source-note holding an hr and a p with the text.
void appendSourceNote(xmlNode* parent, xmlNs* ns, const std::string& text);

// The node and its subtree as UTF-8 XML without a declaration; "" on failure. Written in pieces
// that each stop the writing once the work is to stop (WorkCancelled follows); pieces, when
// given, counts the pieces handed to the writer.
std::string serializeNode(xmlNode* node, std::size_t* pieces = nullptr);

// Appends text made XML-safe with &, < and > escaped (and " in attribute mode).
void appendEscaped(const std::string& text, std::string& out, bool inAttribute);

// One owner for a libxml2 document.
struct XmlDocFree {
    void operator()(xmlDoc* doc) const;
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// A new empty document (version "1.0") whose root element has the given name and no namespace.
XmlDocPtr newDocumentWithRoot(const char* rootName);

// Sets (or replaces) an attribute of an element.
void setAttr(xmlNode* element, const char* name, const std::string& value);

// Moves every child of `from`, in order, to the end of `to`.
void moveChildren(xmlNode* from, xmlNode* to);

}  // namespace qb::output::detail
