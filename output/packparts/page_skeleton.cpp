/*
 * Builds pages as libxml2 trees and turns them into text. A page starts in newPage, grows through
 * the append helpers, which take a parent and the page's namespace, and ends in xhtmlPageText; the
 * tree carries the state between these calls.
 */
#include "output/packparts/page_skeleton.h"

#include "core/output_text.h"
#include "output/doc_helpers.h"
#include "output/packparts/page_links.h"

namespace qb::output::detail::packparts {

namespace {

const xmlChar* xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const xmlChar* xml(const std::string& text) { return xml(text.c_str()); }

}  // namespace

XhtmlPage newPage(const std::string& title, const std::string& language, const std::string& stylesheetHref,
                  bool rightToLeft) {
    XhtmlPage page = newXhtmlPage(title, language, rightToLeft);
    xmlNode* head = page.html->children;
    xmlNode* link = xmlGetLastChild(head);  // the stylesheet link closes the head
    // Relies on the head being html's first child and the link the head's last; setting href
    // replaces any value already there.
    xmlSetProp(link, xml("href"), xml(xmlSafeText(stylesheetHref)));
    return page;
}

std::string xhtmlPageText(XhtmlPage& page) {
    // The p joins the tree itself, so a second call finds a child and adds none.
    if (page.body != nullptr && page.body->children == nullptr) appendElement(page.body, page.ns, "p", nullptr);
    return qb::output::xhtmlPageText(page.html);
}

xmlNode* appendTextElement(xmlNode* parent, xmlNs* ns, const char* name, const std::string& text,
                           const char* className) {
    xmlNode* element = appendElement(parent, ns, name, className);
    appendText(element, normalizeSpace(text));
    return element;
}

xmlNode* appendLink(xmlNode* parent, xmlNs* ns, const std::string& href, const std::string& text) {
    xmlNode* a = appendElement(parent, ns, "a", nullptr);
    xmlSetProp(a, xml("href"), xml(uriSafe(xmlSafeText(href))));
    const std::string shown = normalizeSpace(text);
    // The fallback is the href before percent-encoding: "a b.xhtml" is shown with its blank, while
    // the attribute holds "a%20b.xhtml".
    appendText(a, shown.empty() ? xmlSafeText(href) : shown);
    return a;
}

}  // namespace qb::output::detail::packparts
