/*
 * Turns a Book into the bytes of an EPUB archive. writeEpubPackage builds the package document,
 * the navigation page and the NCX table of contents as strings, then hands them to zipFiles with
 * the book's own style sheet, cover, chapters and images. The package document and the NCX are
 * joined from text, so book fields pass through the escaper; pages are libxml trees begun by
 * newXhtmlPage and written out by xhtmlPageText. Manifest, spine and archive entries are all
 * derived from the same Book, so a change to how one of them names a member must be made in the
 * others too.
 */
#include "output/epub_package.h"

#include <algorithm>
#include <ctime>

#include "core/helpers.h"
#include "core/output_text.h"
#include "core/work_cancel.h"
#include "output/doc_helpers.h"
#include "output/zip_writer.h"

namespace qb::output {

namespace {

constexpr char kOpfNs[] = "http://www.idpf.org/2007/opf";
constexpr char kDcNs[] = "http://purl.org/dc/elements/1.1/";
constexpr char kNcxNs[] = "http://www.daisy.org/z3986/2005/ncx/";
constexpr char kXhtmlNs[] = "http://www.w3.org/1999/xhtml";
constexpr char kOpsNs[] = "http://www.idpf.org/2007/ops";

// Changes the pointer type only: libxml expects UTF-8 ending in a zero byte, so the argument must
// already be that.
const xmlChar* xc(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Used for element text and for double-quoted attribute values alike, so the escaping has to cover
// quotes as well as markup.
std::string E(const std::string& text) { return xmlEscapeText(text); }

// Line feeds go between lines only; the caller adds the one after the last line.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

// Gathers metadata, manifest, spine and guide as lists of finished lines and wraps them at the
// end. Optional fields that are empty give no element at all. The text in modified goes in
// unescaped, so it must hold no markup characters.
std::string contentOpf(const Book& book, const std::string& modified) {
    const bool cover = !book.coverXhtml.empty();
    std::vector<std::string> meta;
    // The id "bookid" is what unique-identifier on the package element points to; the two must
    // change together.
    meta.push_back("    <dc:identifier id=\"bookid\">" + E(book.identifier) + "</dc:identifier>");
    meta.push_back("    <dc:title>" + E(book.title) + "</dc:title>");
    if (!book.author.empty()) meta.push_back("    <dc:creator id=\"creator\">" + E(book.author) + "</dc:creator>");
    meta.push_back("    <dc:language>" + E(book.language) + "</dc:language>");
    meta.push_back("    <dc:date>" + E(book.date) + "</dc:date>");
    for (const auto& source : book.sources) meta.push_back("    <dc:source>" + E(source) + "</dc:source>");
    if (!book.publisher.empty()) meta.push_back("    <dc:publisher>" + E(book.publisher) + "</dc:publisher>");
    if (!book.description.empty())
        meta.push_back("    <dc:description>" + E(book.description) + "</dc:description>");
    for (const auto& subject : book.subjects) meta.push_back("    <dc:subject>" + E(subject) + "</dc:subject>");
    meta.push_back("    <meta property=\"dcterms:modified\">" + modified + "</meta>");
    meta.push_back("    <meta name=\"generator\" content=\"QuillbeamVoduzi\"/>");

    // properties="nav" marks the EPUB 3 navigation document, and the id "ncx" is the target of the
    // spine's toc attribute. These hrefs repeat the member names in writeEpubPackage without the
    // "OEBPS/" prefix.
    std::vector<std::string> manifest = {
        "    <item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>",
        "    <item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>",
        "    <item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>",
    };
    if (cover) manifest.push_back("    <item id=\"cover\" href=\"cover.xhtml\" media-type=\"application/xhtml+xml\"/>");
    // Chapter and image ids share one id space with nav, ncx, css and cover. Nothing here checks
    // for duplicates, so whoever fills the book must keep them distinct.
    for (const auto& c : book.chapters)
        manifest.push_back("    <item id=\"" + E(c.id) + "\" href=\"" + E(c.href) +
                           "\" media-type=\"application/xhtml+xml\"/>");
    for (const auto& i : book.images)
        manifest.push_back("    <item id=\"" + E(i.id) + "\" href=\"" + E(i.href) + "\" media-type=\"" +
                           E(i.mediaType) + "\"/>");

    // The spine is the reading order: the cover, if there is one, then the chapters as they stand
    // in the vector. Each idref must equal a manifest id, hence the same cover test as above.
    std::vector<std::string> spine;
    if (cover) spine.push_back("    <itemref idref=\"cover\"/>");
    for (const auto& c : book.chapters) spine.push_back("    <itemref idref=\"" + E(c.id) + "\"/>");

    std::vector<std::string> guide;
    if (cover) guide.push_back("    <reference type=\"cover\" title=\"Cover\" href=\"cover.xhtml\"/>");
    // Added without a condition, so the guide element has at least one reference even for a book
    // with no cover and no chapters.
    guide.push_back("    <reference type=\"toc\" title=\"Contents\" href=\"nav.xhtml\"/>");
    if (!book.chapters.empty())
        guide.push_back("    <reference type=\"text\" title=\"Start\" href=\"" + E(book.chapters.front().href) + "\"/>");

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The std::string starts the chain because two character arrays cannot be joined with +.
    out += std::string("<package xmlns=\"") + kOpfNs + "\" version=\"3.0\" unique-identifier=\"bookid\" xml:lang=\"" +
           E(book.language) + "\">\n";
    out += std::string("  <metadata xmlns:dc=\"") + kDcNs + "\" xmlns:opf=\"" + kOpfNs + "\">\n";
    out += joinLines(meta) + "\n  </metadata>\n";
    out += "  <manifest>\n" + joinLines(manifest) + "\n  </manifest>\n";
    out += std::string("  <spine toc=\"ncx\"") + (book.rightToLeft ? " page-progression-direction=\"rtl\"" : "") + ">\n" +
           joinLines(spine) + "\n  </spine>\n";
    out += "  <guide>\n" + joinLines(guide) + "\n  </guide>\n</package>\n";
    return out;
}

// Writes one ol per level and puts a child list inside its parent's li, after the link. The ol is
// created before nodes is looked at, which is why the recursion runs only for entries that have
// children.
void appendNavList(xmlNode* parent, xmlNs* ns, const std::vector<NavNode>& nodes) {
    xmlNode* ol = detail::appendElement(parent, ns, "ol", nullptr);
    for (const auto& node : nodes) {
        checkWorkCancel();
        xmlNode* li = detail::appendElement(ol, ns, "li", nullptr);
        xmlNode* a = detail::appendElement(li, ns, "a", nullptr);
        // The tree holds plain text and escaping happens when it is serialised, so running the
        // href through E here would escape it twice.
        xmlSetProp(a, xc("href"), xc(node.href.c_str()));
        detail::appendText(a, node.title);
        if (!node.children.empty()) appendNavList(li, ns, node.children);
    }
}

std::string navXhtml(const Book& book) {
    XhtmlPage page = newXhtmlPage("Contents", book.language, book.rightToLeft);
    xmlNode* nav = detail::newElement(page.doc.get(), page.ns, "nav", nullptr);
    // Attached straight away so that the page's document owns the element while the list, which
    // may be long, is built under it.
    xmlAddChild(page.body, nav);
    xmlNewNsProp(nav, page.epubNs, xc("type"), xc("toc"));
    xmlSetProp(nav, xc("id"), xc("toc"));
    detail::appendText(detail::appendElement(nav, page.ns, "h1", nullptr), "Contents");
    appendNavList(nav, page.ns, book.nav);
    return xhtmlPageText(page.html);
}

// Counts the levels of the deepest branch: an empty list is 0 and a leaf is 1, so an entry with
// one child gives 1 + 1 = 2.
int navDepth(const std::vector<NavNode>& nodes) {
    int depth = 0;
    for (const auto& node : nodes) depth = std::max(depth, 1 + navDepth(node.children));
    return depth;
}

// Numbers the entries in reading order through the shared counter. The number is taken before the
// recursion, so a parent comes before its children: A with child A1, followed by B, gives 1, 2 and
// 3. The result has no line feed at its end.
std::string navPoints(const std::vector<NavNode>& nodes, const std::string& indent, int& counter) {
    std::string out;
    for (size_t i = 0; i < nodes.size(); ++i) {
        checkWorkCancel();
        const auto& node = nodes[i];
        const std::string n = std::to_string(++counter);
        std::string children;
        // The child text brings its own leading line feed, because it is appended directly behind
        // the content element; for a leaf it stays empty and that line simply ends.
        if (!node.children.empty()) children = "\n" + navPoints(node.children, indent + "  ", counter);
        if (i > 0) out += '\n';
        out += indent + "<navPoint id=\"np-" + n + "\" playOrder=\"" + n + "\">\n";
        out += indent + "  <navLabel><text>" + E(node.title) + "</text></navLabel>\n";
        out += indent + "  <content src=\"" + E(node.href) + "\"/>" + children + "\n";
        out += indent + "</navPoint>";
    }
    return out;
}

}  // namespace

const BookClock& systemBookClock() {
    // Built once, on first use, and kept until the program ends, so the returned reference can
    // serve as a default argument.
    static const BookClock clock{[] { return std::chrono::system_clock::now(); }, [] { return qb::newUuid(); }};
    return clock;
}

std::string ncxXml(const Book& book) {
    int counter = 0;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += std::string("<ncx xmlns=\"") + kNcxNs + "\" version=\"2005-1\" xml:lang=\"" + E(book.language) + "\">\n";
    out += "  <head>\n";
    out += "    <meta name=\"dtb:uid\" content=\"" + E(book.identifier) + "\"/>\n";
    // navDepth is 0 for a book without navigation entries; the depth written is then still 1.
    out += "    <meta name=\"dtb:depth\" content=\"" + std::to_string(std::max(1, navDepth(book.nav))) + "\"/>\n";
    out += "    <meta name=\"dtb:totalPageCount\" content=\"0\"/>\n";
    out += "    <meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n";
    out += "  </head>\n";
    out += "  <docTitle><text>" + E(book.title) + "</text></docTitle>\n";
    if (!book.author.empty()) out += "  <docAuthor><text>" + E(book.author) + "</text></docAuthor>\n";
    out += "  <navMap>\n";
    out += navPoints(book.nav, "    ", counter) + "\n";
    out += "  </navMap>\n";
    out += "</ncx>\n";
    return out;
}

std::string writeEpubPackage(const Book& book, const BookClock& clock) {
    // Read once and used for both dcterms:modified and the archive times; two readings could
    // differ and the two would disagree.
    const auto now = clock.now();
    static const std::string mimetype = "application/epub+zip";
    static const std::string container =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
        "  <rootfiles>\n"
        "    <rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
        "  </rootfiles>\n"
        "</container>\n";
    const std::string opf = contentOpf(book, formatIso8601(now));
    const std::string nav = navXhtml(book);
    const std::string ncx = ncxXml(book);

    // The EPUB container format wants mimetype as the first member, stored without compression; it
    // is the one entry here with its flag set. Contents are passed by address, so the strings
    // above and the book must stay alive and unchanged until zipFiles returns.
    std::vector<ZipEntry> entries = {
        {"mimetype", &mimetype, true},
        {"META-INF/container.xml", &container, false},
        {"OEBPS/content.opf", &opf, false},
        {"OEBPS/nav.xhtml", &nav, false},
        {"OEBPS/toc.ncx", &ncx, false},
        {"OEBPS/style.css", &book.css, false},
    };
    if (!book.coverXhtml.empty()) entries.push_back({"OEBPS/cover.xhtml", &book.coverXhtml, false});
    // The loop variable has to be a reference: the address of a copy's text would dangle after
    // each round.
    for (const auto& c : book.chapters) entries.push_back({"OEBPS/" + c.href, &c.xhtml, false});
    for (const auto& i : book.images) entries.push_back({"OEBPS/" + i.href, &i.data, false});
    return zipFiles(entries, std::chrono::system_clock::to_time_t(now));
}

XhtmlPage newXhtmlPage(const std::string& title, const std::string& lang, bool rightToLeft) {
    XhtmlPage page;
    // The record owns the document from here on. html, body, ns and epubNs point into it and are
    // valid only as long as doc is.
    page.doc.reset(xmlNewDoc(xc("1.0")));
    xmlDoc* doc = page.doc.get();
    page.html = xmlNewDocNode(doc, nullptr, xc("html"), nullptr);
    xmlDocSetRootElement(doc, page.html);
    // A namespace is declared on a node, so the root has to exist first and gets its own namespace
    // afterwards through xmlSetNs.
    page.ns = xmlNewNs(page.html, xc(kXhtmlNs), nullptr);
    page.epubNs = xmlNewNs(page.html, xc(kOpsNs), xc("epub"));
    xmlSetNs(page.html, page.ns);
    // Two attributes result: plain lang here, and xml:lang from xmlNodeSetLang.
    xmlSetProp(page.html, xc("lang"), xc(lang.c_str()));
    xmlNodeSetLang(page.html, xc(lang.c_str()));

    xmlNode* head = detail::appendElement(page.html, page.ns, "head", nullptr);
    xmlSetProp(detail::appendElement(head, page.ns, "meta", nullptr), xc("charset"), xc("utf-8"));
    // A title made of white space alone collapses to nothing and is shown as "Untitled", so the
    // title element is not left empty.
    const std::string shown = normalizeSpace(title);
    detail::appendText(detail::appendElement(head, page.ns, "title", nullptr), shown.empty() ? "Untitled" : shown);
    xmlNode* link = detail::appendElement(head, page.ns, "link", nullptr);
    xmlSetProp(link, xc("rel"), xc("stylesheet"));
    xmlSetProp(link, xc("type"), xc("text/css"));
    xmlSetProp(link, xc("href"), xc("style.css"));
    page.body = detail::appendElement(page.html, page.ns, "body", nullptr);
    if (rightToLeft) {
        xmlSetProp(page.html, xc("dir"), xc("rtl"));
        xmlSetProp(page.body, xc("dir"), xc("rtl"));
    }
    return page;
}

// Puts the declaration and doctype in front by hand and serialises only the html element, not its
// document. The page must still be alive, since html points into its tree.
std::string xhtmlPageText(xmlNode* html) {
    static const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n";
    const std::string page = detail::serializeNode(html);
    std::string text;
    text.reserve(kHead.size() + page.size() + 1);
    text += kHead;
    text += page;
    text += '\n';
    return text;
}

std::string coverPage(const std::string& title, const std::string& lang,
                      const std::function<void(xmlNode*, xmlNs*)>& fill, bool rightToLeft) {
    XhtmlPage page = newXhtmlPage(title, lang, rightToLeft);
    xmlNode* box = detail::newElement(page.doc.get(), page.ns, "div", "cover");
    xmlAddChild(page.body, box);  // owned by the page before fill runs, so a throw frees it
    xmlNewNsProp(box, page.epubNs, xc("type"), xc("titlepage"));
    // fill gets the XHTML namespace so that what it adds can belong to it; elements without it
    // would not be XHTML.
    fill(box, page.ns);
    return xhtmlPageText(page.html);
}

// For example, 7 gives "chapter-007.xhtml", so names sort in number order up to 999.
std::string chapterFileName(int n) { return "chapter-" + zeroPad(n, 3) + ".xhtml"; }

}  // namespace qb::output
