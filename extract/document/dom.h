#pragma once
#include <libxml/tree.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// The in-memory form of an HTML page or fragment that every HTML pass works on: one libxml2
// document plus the nodes taken out of it, which live (and stay valid) until the Dom dies.
namespace qb::extract::detail {

struct XmlDocDeleter {
    void operator()(xmlDoc* doc) const noexcept;
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocDeleter>;

struct XmlNodeDeleter {
    void operator()(xmlNode* node) const noexcept;
};
using XmlNodePtr = std::unique_ptr<xmlNode, XmlNodeDeleter>;

using NodeList = std::vector<xmlNode*>;

// What a parse changed in the markup to bound its work.
struct ParseChanges {
    bool flattened = false;          // markup nested too deep was flattened
    bool crowded = false;            // at a lower bound, for the many elements nested deeply
    bool attributesDropped = false;  // attributes past the bound of one element were left out
    bool nodesDropped = false;       // the markup of nodes past the bound of a page was left out
    bool pageAttributesDropped = false;  // attributes past the bound of a page were left out
};

class Dom {
public:
    explicit Dom(XmlDocPtr doc, ParseChanges changes = {});
    ~Dom();
    Dom(const Dom&) = delete;
    Dom& operator=(const Dom&) = delete;

    xmlDoc* doc() const { return doc_.get(); }
    bool flattened() const { return changes_.flattened; }
    bool flattenedForCrowding() const { return changes_.flattened && changes_.crowded; }
    bool attributesDropped() const { return changes_.attributesDropped; }
    bool nodesDropped() const { return changes_.nodesDropped; }
    bool pageAttributesDropped() const { return changes_.pageAttributesDropped; }
    // Nodes taken out of the tree, in the order of removal.
    NodeList detached() const;

    // The document element, or null.
    xmlNode* root() const;
    // The root's body child; html and body are created when missing.
    xmlNode* body();
    // The root's head child, or null; never created.
    xmlNode* head() const;

    // New nodes of this document, not yet in the tree.
    xmlNode* createElement(const std::string& tagName);
    xmlNode* createText(const std::string& text);
    // A deep copy of a node of any document, or null for null.
    xmlNode* importNode(const xmlNode* node);

    // Unlinks the node and keeps it on the detached list; null is ignored.
    void remove(xmlNode* node);
    // Moves the node's children to just before it, then removes the node.
    void unwrap(xmlNode* node);
    // Puts newNode where oldNode is and removes oldNode.
    void replace(xmlNode* oldNode, xmlNode* newNode);
    // Removes every child and gives the node one text child.
    void setText(xmlNode* node, const std::string& text);

private:
    void keepDetached(xmlNode* node);

    XmlDocPtr doc_;
    ParseChanges changes_;
    std::vector<XmlNodePtr> detached_;
    std::unordered_set<const xmlNode*> onDetached_;
    // Nodes made by this Dom; those never linked anywhere are freed with it.
    std::vector<xmlNode*> made_;
};

// Both parsers take markup of any depth and flatten what lies deeper than its bound
// (extract/document/nesting_limit.h), and leave out the attributes of an element past kMaxAttributes and
// the markup of nodes past kMaxMarkupNodes (extract/document/attribute_limit.h); the Dom tells when they did.
// How a whole page is parsed: as browsers do (extract/document/browser_parse.h), with libxml2's
// HTML parser where that parse cannot be had, or with libxml2's HTML parser alone.
enum class PageParse { asBrowsers, libxml2 };
// A whole page as fetched, in any encoding (the charset is detected); CR LF and a lone CR
// become LF first, as browsers read text. Never fails.
std::unique_ptr<Dom> parseHtmlDocument(const std::string& bytes, PageParse parse = PageParse::asBrowsers);
// A UTF-8 fragment such as a stored article body, parsed inside a UTF-8 page. Never fails.
std::unique_ptr<Dom> parseHtmlFragment(const std::string& fragment);
// Appends, once each, the lines for the user about what the parse had to change; warnings may be null.
void addParseWarnings(const Dom& dom, std::vector<std::string>* warnings);

// Node functions; every one answers a null node with its neutral value unless noted.
bool isElement(const xmlNode* node);
bool isText(const xmlNode* node);  // text or CDATA
std::string tagName(const xmlNode* node);  // lower case; "" for non-elements
bool hasTag(const xmlNode* node, const char* name);  // ASCII case-insensitive
int headingLevel(const xmlNode* node);  // 1 to 6 for h1..h6, else 0
bool isHeading(const xmlNode* node);
bool hasAttr(const xmlNode* node, const char* name);
std::string getAttr(const xmlNode* node, const char* name);  // "" when missing
// getAttr's value, read in place when the attribute holds one text node (valid while the
// attribute is unchanged), else copied into `copy`.
std::string_view attrView(const xmlNode* node, const char* name, std::string& copy);
void setAttr(xmlNode* node, const char* name, const std::string& value);
void removeAttr(xmlNode* node, const char* name);
// Removes every attribute whose lower-cased name is not in the set, and every namespaced one.
void keepOnlyAttrs(xmlNode* node, const std::set<std::string>& lowerNames);  // node not null
std::string textContent(const xmlNode* node);
// collapseWhitespace(textContent(node)).
std::string collapsedText(const xmlNode* node);
// Code points of collapsedText(node) and whether it is not empty, found without building it.
std::size_t textLength(const xmlNode* node);
bool hasVisibleText(const xmlNode* node);
bool isInDocument(const xmlNode* node);
bool isAncestorOrSelf(const xmlNode* ancestor, const xmlNode* node);
xmlNode* parentElement(const xmlNode* node);
xmlNode* firstElementChild(const xmlNode* node);
NodeList childNodes(const xmlNode* node);
NodeList childElements(const xmlNode* node);
// Every element below the node, in document order (pre-order).
NodeList descendantElements(const xmlNode* node);
// The node after cur in document order below root, entering the children of elements only;
// null after the last. Walks a subtree without recursion:
//   for (xmlNode* n = root->children; n != nullptr; n = nextBelow(root, n))
// cur not null.
xmlNode* nextBelow(const xmlNode* root, const xmlNode* cur);
// The node after cur's subtree in document order below root (nextBelow without entering cur);
// null after the last. cur not null.
xmlNode* nextPastSubtree(const xmlNode* root, const xmlNode* cur);
// Links the node under parent just before ref (last when ref is null); parent and node not null.
void insertChild(xmlNode* parent, xmlNode* node, xmlNode* ref);

// HTML text of the node with its subtree / of its children.
std::string outerHtml(xmlNode* node);
std::string innerHtml(xmlNode* node);
// XML text of the node's children, made safe for XML on a private copy.
std::string innerXml(xmlNode* node);
// Rewrites the parent's subtree in place for XML output; frees nodes, so never run it on a
// Dom's own tree. Parent not null.
void makeXmlSafe(xmlDoc* doc, xmlNode* parent);
bool isXmlName(const char* name);

}  // namespace qb::extract::detail
