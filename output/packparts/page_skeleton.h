#pragma once
#include <libxml/tree.h>

#include <memory>
#include <string>

#include "core/pack.h"

namespace qb::output::detail::packparts {

inline constexpr const char* kXhtmlNamespace = "http://www.w3.org/1999/xhtml";
inline constexpr const char* kEpubNamespace = "http://www.idpf.org/2007/ops";
// The first line of every document of the pack book.
inline constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// The stylesheet as the pages in the articles folder link it.
inline constexpr const char* kPageStylesheet = "../css/quillbeam.css";

struct PageDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using PageDocPtr = std::unique_ptr<xmlDoc, PageDocFree>;

// A pack page under construction; the document goes with the page.
struct XhtmlPage {
    PageDocPtr doc;
    xmlNode* html = nullptr;
    xmlNode* body = nullptr;
    xmlNs* ns = nullptr;  // XHTML, the default namespace of every element
};

// One article page of the book as the generated pages see it.
struct PageRef {
    const qb::PackPage* page = nullptr;  // lives in the pack for the whole build
    std::string title;
    std::string fileName;
};

// An XHTML document with lang and xml:lang, a head (charset, title, stylesheet link) and an
// empty body.
XhtmlPage newPage(const std::string& title, const std::string& language, const std::string& stylesheetHref);

// Declaration, doctype line, the serialised root and a final line feed. An empty body gets
// an empty p first.
std::string xhtmlPageText(XhtmlPage& page);

// A new element with the text collapsed (no text node when that is blank).
xmlNode* appendTextElement(xmlNode* parent, xmlNs* ns, const char* name, const std::string& text,
                           const char* className);

// An "a" with the href made XML-safe and URI-safe; the text collapsed, or the href when that
// is blank.
xmlNode* appendLink(xmlNode* parent, xmlNs* ns, const std::string& href, const std::string& text);

}  // namespace qb::output::detail::packparts
