/*
 * Writes a libxml2 subtree as one line of text by walking it depth first, so that two trees can be
 * compared as strings. The node passed in is not shown itself, only what lies below it; a null
 * node gives an empty string.
 */
#include "support/tree_dump.h"

namespace qbtest {

namespace {

// Building a std::string from a null pointer is undefined, so null becomes empty.
std::string text(const xmlChar* s) { return s == nullptr ? std::string() : reinterpret_cast<const char*>(s); }

// Neighbouring text nodes stay apart: "a" and "b" give T[a]T[b], a single merged node T[ab].
void dumpChildren(const xmlNode* node, std::string& out) {
    for (const xmlNode* n = node->children; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE) {
            out += "<" + text(n->name);
            for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
                out += " " + text(a->name);
                if (a->children != nullptr) {
                    // libxml2 allocates this string, so it has to go back through xmlFree.
                    xmlChar* value = xmlNodeListGetString(n->doc, a->children, 1);
                    out += "=[" + text(value) + "]";
                    xmlFree(value);
                }
            }
            out += ">";
            dumpChildren(n, out);
            out += "</>";
        } else if (n->type == XML_TEXT_NODE) {
            out += "T[" + text(n->content) + "]";
        } else if (n->type == XML_COMMENT_NODE) {
            out += "C[" + text(n->content) + "]";
        } else {
            // Other kinds show only their type number, so a CDATA section appears as ?4 without
            // its content.
            out += "?" + std::to_string(n->type);
        }
    }
}

}  // namespace

std::string treeDump(const xmlNode* node) {
    std::string out;
    if (node != nullptr) dumpChildren(node, out);
    return out;
}

}  // namespace qbtest
