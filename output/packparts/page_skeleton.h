#pragma once
#include <libxml/tree.h>

#include <string>

#include "core/pack.h"
#include "output/doc_helpers.h"
#include "output/epub_package.h"

namespace qb::output::detail::packparts {

// The first line of every document of the pack book.
inline constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// The stylesheet as the pages in the articles folder link it.
inline constexpr const char* kPageStylesheet = "../css/quillbeam.css";

// A pack page under construction (the book pages' record); the document goes with the page.
using XhtmlPage = qb::output::XhtmlPage;

// One article page of the book as the generated pages see it.
struct PageRef {
    const qb::PackPage* page = nullptr;  // lives in the pack for the whole build
    std::string title;
    std::string fileName;
};

// An XHTML document with lang and xml:lang, a head (charset, title, stylesheet link) and an
// empty body; dir="rtl" on html and body for a right-to-left page.
XhtmlPage newPage(const std::string& title, const std::string& language, const std::string& stylesheetHref,
                  bool rightToLeft = false);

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
