#include "output/packparts/page_skeleton.h"

#include "core/output_text.h"
#include "output/doc_helpers.h"
#include "output/packparts/page_links.h"

namespace qb::output::detail::packparts {

namespace {

const xmlChar* xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const xmlChar* xml(const std::string& text) { return xml(text.c_str()); }

}  // namespace

XhtmlPage newPage(const std::string& title, const std::string& language, const std::string& stylesheetHref) {
    XhtmlPage page;
    page.doc.reset(xmlNewDoc(xml("1.0")));
    if (!page.doc) throw std::bad_alloc();
    page.html = xmlNewDocNode(page.doc.get(), nullptr, xml("html"), nullptr);
    if (page.html == nullptr) throw std::bad_alloc();
    xmlDocSetRootElement(page.doc.get(), page.html);
    page.ns = xmlNewNs(page.html, xml(kXhtmlNamespace), nullptr);
    xmlNewNs(page.html, xml(kEpubNamespace), xml("epub"));
    xmlSetNs(page.html, page.ns);
    xmlSetProp(page.html, xml("lang"), xml(language));
    xmlNodeSetLang(page.html, xml(language));

    xmlNode* head = appendElement(page.html, page.ns, "head", nullptr);
    xmlNode* meta = appendElement(head, page.ns, "meta", nullptr);
    xmlSetProp(meta, xml("charset"), xml("utf-8"));
    const std::string shown = normalizeSpace(title);
    appendTextElement(head, page.ns, "title", shown.empty() ? std::string("Untitled") : shown, nullptr);
    xmlNode* link = appendElement(head, page.ns, "link", nullptr);
    xmlSetProp(link, xml("rel"), xml("stylesheet"));
    xmlSetProp(link, xml("type"), xml("text/css"));
    xmlSetProp(link, xml("href"), xml(xmlSafeText(stylesheetHref)));

    page.body = appendElement(page.html, page.ns, "body", nullptr);
    return page;
}

std::string xhtmlPageText(XhtmlPage& page) {
    if (page.body != nullptr && page.body->children == nullptr) appendElement(page.body, page.ns, "p", nullptr);
    std::string text = kXmlDeclaration;
    text += "\n<!DOCTYPE html>\n";
    text += serializeNode(page.html);
    text += '\n';
    return text;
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
    appendText(a, shown.empty() ? xmlSafeText(href) : shown);
    return a;
}

}  // namespace qb::output::detail::packparts
