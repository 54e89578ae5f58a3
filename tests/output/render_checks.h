#pragma once
// Independent read-back checks of rendered outputs, shared by the renderer tests.
#include <libxml/HTMLparser.h>
#include <md4c-html.h>

#include <string>

#include "core/output_text.h"
#include "output/body_document.h"
#include "output/text_render.h"

namespace qb::test {

// Every run of white space made one blank, none at the ends.
inline std::string squeezeSpace(const std::string& text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            space = !out.empty();
        } else {
            if (space) out += ' ';
            space = false;
            out += c;
        }
    }
    return out;
}

// The serialised children of an element.
inline std::string childrenXml(xmlNode* element) {
    std::string out;
    for (xmlNode* c : output::detail::childNodes(element)) out += output::detail::serializeNode(c);
    return out;
}

struct HtmlDocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using HtmlDocPtr = std::unique_ptr<xmlDoc, HtmlDocFree>;

// The page read by libxml2's forgiving HTML parser, as a browser-like reader would.
inline HtmlDocPtr readHtml(const std::string& html) {
    return HtmlDocPtr(htmlReadMemory(html.data(), static_cast<int>(html.size()), "page.html", "UTF-8",
                                     HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
}

// Markdown rendered by md4c (GitHub dialect) as a page; "" when md4c fails.
inline std::string markdownAsHtml(const std::string& markdown) {
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>";
    const int rc = md_html(
        markdown.data(), static_cast<MD_SIZE>(markdown.size()),
        [](const MD_CHAR* text, MD_SIZE size, void* out) { static_cast<std::string*>(out)->append(text, size); }, &html,
        MD_DIALECT_GITHUB, 0);
    if (rc != 0) return {};
    return html + "</body></html>";
}

// Markdown rendered by md4c (GitHub dialect), read back as HTML and written as plain text.
inline std::string markdownAsText(const std::string& markdown) {
    const std::string html = markdownAsHtml(markdown);
    if (html.empty()) return "<md4c failed>";
    const HtmlDocPtr doc = readHtml(html);
    if (!doc) return "<html parse failed>";
    xmlNode* body = output::detail::findBodyElement(xmlDocGetRootElement(doc.get()));
    return squeezeSpace(output::detail::renderTxt(body, false, true));
}

// The plain text of a rendered body, with the few things Markdown writes differently by
// design made alike: alt-text stand-ins read "[Image: ...]", a link without text shows its
// target, and table cells hold no images.
inline std::string bodyAsComparableText(xmlNode* root) {
    using namespace output::detail;
    for (xmlNode* img : findAll(root, [](xmlNode* n) { return tagName(n) == "img"; }))
        for (xmlNode* p = img->parent; p != nullptr; p = p->parent)
            if (tagName(p) == "table") {
                xmlUnlinkNode(img);
                xmlFreeNode(img);
                break;
            }
    const auto inTableOrPre = [](xmlNode* n) {
        for (xmlNode* p = n->parent; p != nullptr; p = p->parent)
            if (tagName(p) == "table" || tagName(p) == "pre") return true;
        return false;
    };
    for (xmlNode* n : findAll(root, [](xmlNode* x) { return attr(x, "class") == "img-alt"; })) {
        if (inTableOrPre(n)) continue;
        xmlNode* first = xmlNewDocText(n->doc, BAD_CAST "[Image: ");
        if (n->children != nullptr)
            xmlAddPrevSibling(n->children, first);
        else
            xmlAddChild(n, first);
        appendText(n, "]");
    }
    for (xmlNode* a : findAll(root, [](xmlNode* x) { return tagName(x) == "a"; })) {
        if (inTableOrPre(a) || attr(a, "href").empty()) continue;
        const bool hasImage = !findAll(a, [](xmlNode* x) { return tagName(x) == "img"; }).empty();
        if (!hasImage && squeezeSpace(textContent(a)).empty()) appendText(a, attr(a, "href"));
    }
    for (xmlNode* ol : findAll(root, [](xmlNode* x) { return tagName(x) == "ol"; })) xmlUnsetProp(ol, BAD_CAST "start");
    return squeezeSpace(renderTxt(root, false, true));
}

}  // namespace qb::test
