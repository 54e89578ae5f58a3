/*
 * Writes the two XML documents that describe the book to a reading system: the NCX table of
 * contents and the OPF package. Both are built as text, line by line, from the same BookMeta, so
 * the identifier, title and language agree between them. Values are escaped by the caller of the
 * tag helpers, not inside them, so a new field taken from the pack must pass through E() first.
 * makeId() supplies ids that other parts of the book use as well.
 */
#include "output/packparts/package_documents.h"

#include <algorithm>

#include "core/helpers.h"
#include "core/output_text.h"
#include "output/packparts/page_skeleton.h"

namespace qb::output::detail::packparts {

namespace {

// Tests plain ASCII ranges, so the result does not depend on the locale and the bytes of a UTF-8
// letter outside ASCII count as foreign.
bool isIdByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// Writes XML as text, one line at a time: indent, tag and a line feed.
class LineWriter {
public:
    LineWriter() { out_ = std::string(kXmlDeclaration) + '\n'; }

    void line(int indent, const std::string& text) {
        out_.append(static_cast<std::size_t>(indent), ' ');
        out_ += text;
        out_ += '\n';
    }
    // Moves the text out, so it must be the last call on a writer.
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

using Attrs = std::vector<std::pair<const char*, std::string>>;

// Attribute values are given escaped (or as fixed texts).
std::string startTag(const char* name, const Attrs& attrs, bool empty = false) {
    // The value goes between the quotes unchanged; a raw quote or ampersand in it would break the
    // document.
    std::string tag = "<";
    tag += name;
    for (const auto& [key, value] : attrs) {
        tag += ' ';
        tag += key;
        tag += "=\"";
        tag += value;
        tag += '"';
    }
    tag += empty ? "/>" : ">";
    return tag;
}

std::string holding(const char* name, const Attrs& attrs, const std::string& value) {
    // The value is written unchanged too, which lets it hold markup; plain text must come escaped.
    return startTag(name, attrs) + value + "</" + name + ">";
}

std::string E(const std::string& text) { return xmlEscapeText(text); }

int depthOf(const std::vector<NavNode>& nodes) {
    int depth = 0;
    // An empty list has depth 0, a flat list 1, and a list with an entry that has childless
    // children 2.
    for (const NavNode& node : nodes) depth = std::max(depth, 1 + depthOf(node.children));
    return depth;
}

// Entries are numbered parent first, then its children, then the next sibling. The counter is
// passed by reference so that the numbers run on through the whole tree, which keeps the ids
// unique and playOrder in reading order.
void writeNavPoints(LineWriter& w, const std::vector<NavNode>& nodes, int indent, int& counter) {
    for (const NavNode& node : nodes) {
        const std::string n = std::to_string(counter++);
        w.line(indent, startTag("navPoint", {{"id", "np-" + n}, {"playOrder", n}}));
        w.line(indent + 2, "<navLabel>" + holding("text", {}, E(node.label)) + "</navLabel>");
        w.line(indent + 2, startTag("content", {{"src", E(node.target)}}, true));
        writeNavPoints(w, node.children, indent + 2, counter);
        w.line(indent, "</navPoint>");
    }
}

}  // namespace

// For example, prefix "img" and the text "a b é" give "img-a-b-": the space and the two bytes of
// the last letter form one run. Different texts can give the same id ("a b" and "a?b"), so callers
// need texts that differ in their kept bytes.
std::string makeId(const std::string& prefix, const std::string& text) {
    std::string id = prefix + "-";
    bool inRun = false;
    for (char c : text) {
        if (isIdByte(c)) {
            id += c;
            inRun = false;
        } else if (!inRun) {
            id += '-';
            inRun = true;
        }
    }
    return id;
}

std::string ncxXml(const BookMeta& meta) {
    LineWriter w;
    w.line(0, startTag("ncx", {{"xmlns", kNcxNamespace}, {"version", "2005-1"}, {"xml:lang", E(meta.language)}}));
    w.line(2, "<head>");
    // The uid must equal the package's unique identifier; both come from meta.identifier.
    w.line(4, startTag("meta", {{"name", "dtb:uid"}, {"content", E(meta.identifier)}}, true));
    // An empty tree has depth 0 but is written as 1.
    w.line(4, startTag("meta", {{"name", "dtb:depth"}, {"content", std::to_string(std::max(1, depthOf(meta.nav)))}}, true));
    // Zero in both page fields says that the book has no print page numbers.
    w.line(4, startTag("meta", {{"name", "dtb:totalPageCount"}, {"content", "0"}}, true));
    w.line(4, startTag("meta", {{"name", "dtb:maxPageNumber"}, {"content", "0"}}, true));
    w.line(2, "</head>");
    w.line(2, "<docTitle>" + holding("text", {}, E(meta.title)) + "</docTitle>");
    if (!meta.author.empty()) w.line(2, "<docAuthor>" + holding("text", {}, E(meta.author)) + "</docAuthor>");
    w.line(2, "<navMap>");
    if (meta.nav.empty()) w.line(0, "");
    int counter = 1;
    writeNavPoints(w, meta.nav, 4, counter);
    w.line(2, "</navMap>");
    w.line(0, "</ncx>");
    return w.take();
}

std::string packageOpf(const BookMeta& meta, const std::vector<PageEntry>& pages, const std::vector<ImageItem>& images) {
    LineWriter w;
    // unique-identifier names the id of the dc:identifier element below; the two "bookid" values
    // must change together.
    w.line(0, startTag("package", {{"xmlns", kOpfNamespace},
                                   {"version", "3.0"},
                                   {"unique-identifier", "bookid"},
                                   {"xml:lang", E(meta.language)}}));
    w.line(2, startTag("metadata", {{"xmlns:dc", kDublinCoreNamespace}, {"xmlns:opf", kOpfNamespace}}));
    w.line(4, holding("dc:identifier", {{"id", "bookid"}}, E(meta.identifier)));
    w.line(4, holding("dc:title", {}, E(meta.title)));
    if (!meta.author.empty()) w.line(4, holding("dc:creator", {{"id", "creator"}}, E(meta.author)));
    w.line(4, holding("dc:language", {}, E(meta.language)));
    w.line(4, holding("dc:date", {}, E(meta.date)));
    for (const std::string& source : meta.sources) w.line(4, holding("dc:source", {}, E(source)));
    w.line(4, holding("dc:subject", {}, "Quillbeam pack"));
    // EPUB 3 requires this property. It is taken at the time of writing, not from meta.date.
    w.line(4, holding("meta", {{"property", "dcterms:modified"}}, nowIso8601()));
    w.line(4, startTag("meta", {{"name", "generator"}, {"content", "QuillbeamVoduzi"}}, true));
    w.line(2, "</metadata>");

    w.line(2, "<manifest>");
    // The nav property marks the navigation document, and the id "ncx" on the next item is what
    // the spine's toc attribute points to.
    w.line(4, startTag("item", {{"id", "nav"}, {"href", "nav.xhtml"}, {"media-type", "application/xhtml+xml"},
                                {"properties", "nav"}}, true));
    w.line(4, startTag("item", {{"id", "ncx"}, {"href", "toc.ncx"}, {"media-type", "application/x-dtbncx+xml"}}, true));
    w.line(4, startTag("item", {{"id", "css"}, {"href", "css/quillbeam.css"}, {"media-type", "text/css"}}, true));
    for (const PageEntry& page : pages) {
        // Page ids must be unique in the manifest and must not be "nav", "ncx" or "css", which are
        // taken above.
        w.line(4, startTag("item", {{"id", E(page.id)}, {"href", "articles/" + E(page.fileName)},
                                    {"media-type", "application/xhtml+xml"}}, true));
    }
    // An image href already starts from the package's folder, so it gets no folder prefix as the
    // pages do.
    for (const ImageItem& image : images) {
        w.line(4, startTag("item", {{"id", E(image.id)}, {"href", E(image.href)}, {"media-type", E(image.mediaType)}},
                           true));
    }
    w.line(2, "</manifest>");

    if (meta.rightToLeft)
        w.line(2, startTag("spine", {{"toc", "ncx"}, {"page-progression-direction", "rtl"}}));
    else
        w.line(2, startTag("spine", {{"toc", "ncx"}}));
    // The order of pages is the reading order, and each idref repeats the id written in the
    // manifest.
    for (const PageEntry& page : pages) w.line(4, startTag("itemref", {{"idref", E(page.id)}}, true));
    w.line(2, "</spine>");

    w.line(2, "<guide>");
    w.line(4, startTag("reference", {{"type", "title-page"}, {"title", "Title page"}, {"href", "articles/index.xhtml"}},
                       true));
    w.line(4, startTag("reference", {{"type", "toc"}, {"title", "Contents"}, {"href", "nav.xhtml"}}, true));
    // Reading starts at the first page other than the index; a book with only the index gets no
    // such entry.
    const auto start = std::find_if(pages.begin(), pages.end(), [](const PageEntry& p) { return p.fileName != "index.xhtml"; });
    if (start != pages.end()) {
        w.line(4, startTag("reference", {{"type", "text"}, {"title", "Start"}, {"href", "articles/" + E(start->fileName)}},
                           true));
    }
    w.line(2, "</guide>");
    w.line(0, "</package>");
    return w.take();
}

}  // namespace qb::output::detail::packparts
