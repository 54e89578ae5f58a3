/*
 * Holds the element name tables that sort body markup, with small lookups over three of them.
 * Matching is exact and the entries are lower case, so names have to be lower case too. The tables
 * are built during static initialisation, so static initialisers in other source files must not
 * rely on them.
 */
#include "output/body_elements.h"

namespace qb::output::detail {

const std::set<std::string> droppedElements = {
    "script", "style",  "iframe",   "object", "embed", "noscript", "template", "form",  "input",
    "button", "select", "textarea", "option", "svg",   "math",     "video",    "audio", "canvas",
    "map",    "area",   "source",   "track",  "head",  "title",    "meta",     "link",  "base",
    "nav",    "dialog", "frame",    "frameset", "param", "applet",
};

const std::set<std::string> keptElements = {
    "h1",    "h2",    "h3",   "h4",    "h5",    "h6",      "p",     "ul",    "ol",    "li",
    "blockquote", "pre", "code", "b",  "strong", "i",      "em",    "u",     "del",   "sub",
    "sup",   "span",  "div",  "section", "table", "thead", "tbody", "tfoot", "tr",    "th",
    "td",    "caption", "dl", "dt",    "dd",    "ruby",    "rt",    "rp",
};

// Each name on the right is itself in keptElements, and none on the left is there or in
// droppedElements. A new entry should keep to that, so that one replacement is enough.
const std::map<std::string, std::string> elementAliases = {
    {"article", "div"}, {"main", "div"},   {"header", "div"}, {"footer", "div"}, {"center", "div"},
    {"address", "div"}, {"details", "div"}, {"hgroup", "div"}, {"aside", "div"},  {"summary", "p"},
    {"cite", "i"},      {"dfn", "i"},      {"var", "i"},      {"kbd", "code"},   {"samp", "code"},
    {"tt", "code"},     {"s", "del"},      {"strike", "del"}, {"ins", "u"},      {"q", "span"},
    {"mark", "span"},   {"small", "span"}, {"big", "span"},   {"abbr", "span"},  {"time", "span"},
    {"font", "span"},   {"bdi", "span"},   {"bdo", "span"},   {"data", "span"},  {"label", "span"},
};

// Not a subset of blockElements: td is a flow container but no block element here, while p is a
// block element but no flow container.
const std::set<std::string> flowContainers = {
    "body", "div", "section", "blockquote", "li", "td", "th", "dd", "figure", "caption", "main", "header", "article",
};

// Also lists names that elementAliases maps to others, such as article and aside, so a lookup
// works before renaming as well.
const std::set<std::string> blockElements = {
    "p",  "div", "section", "ul", "ol",         "li",  "h1",    "h2", "h3",     "h4",      "h5",     "h6",
    "blockquote", "pre", "table", "dl", "figure", "hr", "article", "main", "header", "footer", "aside",
};

bool isDroppedElement(const std::string& name) { return droppedElements.count(name) != 0; }
bool isBlockElementName(const std::string& name) { return blockElements.count(name) != 0; }
bool isFlowContainer(const std::string& name) { return flowContainers.count(name) != 0; }

}  // namespace qb::output::detail
