#pragma once
#include <libxml/tree.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "output/doc_helpers.h"

// The article and bundle books: the records they fill and the package writer that zips them
// in the "OEBPS/" layout, with the XHTML page helpers both builders share.
namespace qb::output {

// Where the book builders take the time and new identifiers from; tests fix both to compare
// whole books byte for byte.
struct BookClock {
    std::function<std::chrono::system_clock::time_point()> now;
    std::function<std::string()> newUuid;
};
// The system clock and random version-4 UUIDs.
const BookClock& systemBookClock();

struct BookChapter {
    std::string href;  // relative to "OEBPS/", e.g. chapter-001.xhtml
    std::string id;    // manifest id, e.g. chapter-001
    std::string xhtml;
};

struct BookImage {
    std::string href;  // relative to "OEBPS/", e.g. images/img-001.jpg
    std::string id;
    std::string mediaType;
    std::string data;
};

// One flat navigation entry; buildTree nests a list of them by level.
struct NavItem {
    std::int32_t level = 0;
    std::string title;
    std::string href;
};

struct NavNode {
    std::string title;
    std::string href;
    std::vector<NavNode> children;
};

struct Book {
    std::string identifier;  // "urn:uuid:..."
    std::string title;
    std::string author;  // empty: none
    std::string language;
    bool rightToLeft = false;  // pages turn right to left; the navigation page reads so
    std::string date;  // YYYY-MM-DD
    std::vector<std::string> sources;
    std::vector<std::string> subjects;
    std::string description;  // empty: none
    std::string publisher;    // empty: none
    std::string css;
    std::string coverXhtml;  // empty: no cover page
    std::vector<BookChapter> chapters;
    std::vector<NavNode> nav;
    std::vector<BookImage> images;
};

// An XHTML page under construction; the document is freed with the record.
struct XhtmlPage {
    detail::XmlDocPtr doc;
    xmlNode* html = nullptr;
    xmlNode* body = nullptr;
    xmlNs* ns = nullptr;      // XHTML, the default namespace
    xmlNs* epubNs = nullptr;  // prefix "epub"
};

// The EPUB file of the book. dcterms:modified and the members' times come from clock.now.
std::string writeEpubPackage(const Book& book, const BookClock& clock = systemBookClock());
// The text of "toc.ncx".
std::string ncxXml(const Book& book);

// A page with head (charset, title, link to style.css) and an empty body; a right-to-left
// page has dir="rtl" on html and body.
XhtmlPage newXhtmlPage(const std::string& title, const std::string& lang, bool rightToLeft = false);
// XML declaration, doctype and the serialised html element, ending with a line feed.
std::string xhtmlPageText(xmlNode* html);
// The cover page: a div.cover (epub:type titlepage) filled by fill.
std::string coverPage(const std::string& title, const std::string& lang,
                      const std::function<void(xmlNode*, xmlNs*)>& fill, bool rightToLeft = false);
// "chapter-" + n with at least three digits + ".xhtml".
std::string chapterFileName(int n);

}  // namespace qb::output
