/*
 * Checks how a navigation tree and the documents built on it come out as text. Flat lists of
 * level, label and target go through buildTree, and the nested nodes feed ncxXml and navXhtml,
 * directly or inside a BookMeta. The package document takes that BookMeta plus lists of pages and
 * images. Some tests compare the output byte for byte, so a change in spacing or order fails them;
 * others look for fragments and let libxml2 confirm that the text parses. Tests that alter
 * metadata work on their own copy from sampleMeta.
 */
#include "output/packparts/package_documents.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <memory>

#include "output/doc_helpers.h"
#include "output/packparts/page_skeleton.h"

using namespace qb::output::detail::packparts;

namespace {

// The tree as "label(child,child)" joined by ",".
std::string shape(const std::vector<NavNode>& nodes) {
    std::string out;
    for (const NavNode& node : nodes) {
        if (!out.empty()) out += ",";
        out += node.label;
        if (!node.children.empty()) out += "(" + shape(node.children) + ")";
    }
    return out;
}

std::vector<NavItem> items(const std::vector<std::pair<int, std::string>>& levels) {
    std::vector<NavItem> list;
    for (const auto& [level, title] : levels) list.push_back({level, title, title + ".xhtml"});
    return list;
}

// The title holds & and angle brackets so that escaping shows. The third nav item is one level
// deeper than the second, which gives the dtb:depth of 2. The full-text tests repeat these values
// literally, so a change here must be made there too.
BookMeta sampleMeta() {
    BookMeta meta;
    meta.identifier = "urn:uuid:1b4e28ba-2fa1-11d2-883f-0016d3cca427";
    meta.title = "Turing & <friends>";
    meta.author = "Wikipedia contributors";
    meta.language = "en";
    meta.date = "2024-05-01";
    meta.sources = {"https://en.wikipedia.org/wiki/Alan_Turing"};
    meta.nav = buildTree({{1, "Title page", "articles/index.xhtml"}, {1, "Alan Turing", "articles/alan_turing.xhtml"},
                          {2, "Early life", "articles/alan_turing.xhtml#early"}});
    return meta;
}

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

// Parses without XML_PARSE_RECOVER, so libxml2 returns null for text that is not well-formed
// instead of a repaired tree.
bool wellFormed(const std::string& text) {
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xml", nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR));
    return doc != nullptr;
}

// The text with the generated modification time replaced by a fixed one.
std::string fixedTime(std::string text) {
    const std::string open = "<meta property=\"dcterms:modified\">";
    const auto at = text.find(open);
    // 20 is the length of a stamp such as 2000-01-01T00:00:00Z: 10 for the date, 1 for the T, 8
    // for the time, 1 for the Z. Text without the element comes back unchanged.
    if (at != std::string::npos) text.replace(at + open.size(), 20, "2000-01-01T00:00:00Z");
    return text;
}

}  // namespace

TEST(PackNavigation, TreeNestsUnderTheNearestSmallerLevel) {
    // Gaps in the levels add no empty nodes. In the third case c (2) is not deeper than b (3), so
    // b is closed and c joins it under a (1); d (4) then goes under c. In the second case a and b
    // have no smaller level before them and stay at the top.
    const struct {
        std::vector<std::pair<int, std::string>> items;
        std::string shape;
    } cases[] = {
        {{{1, "a"}, {2, "b"}, {2, "c"}, {1, "d"}, {3, "e"}}, "a(b,c),d(e)"},
        {{{2, "a"}, {2, "b"}, {1, "c"}, {2, "d"}}, "a,b,c(d)"},
        {{{1, "a"}, {3, "b"}, {2, "c"}, {4, "d"}, {1, "e"}}, "a(b,c(d)),e"},
        {{{0, "t"}, {0, "a"}, {1, "h1"}, {2, "h2"}, {1, "h1b"}, {0, "x"}}, "t,a(h1(h2),h1b),x"},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(shape(buildTree(items(c.items))), c.shape);
    const auto tree = buildTree({{1, "A", "articles/a.xhtml"}, {2, "B", "articles/a.xhtml#b"}});
    // The size checks are ASSERT so that the test stops before it indexes an empty vector.
    ASSERT_EQ(tree.size(), 1u);
    ASSERT_EQ(tree[0].children.size(), 1u);
    EXPECT_EQ(tree[0].target, "articles/a.xhtml");
    EXPECT_EQ(tree[0].children[0].target, "articles/a.xhtml#b");
}

TEST(PackNavigation, MakeIdKeepsSafeBytesAndFoldsRuns) {
    // Folding applies to the text only: the prefix "x y" keeps its space. In the second case the
    // two bytes of the first é give one hyphen after the joining one, hence img--t, and the next é
    // and the space, three bytes, give a single hyphen before 2024.
    const struct {
        std::string prefix, text, id;
    } cases[] = {
        {"img", "Main  page 1", "img-Main-page-1"},
        {"img", "\xC3\xA9t\xC3\xA9 2024", "img--t-2024"},
        {"img", "", "img-"},
        {"img", "a.b_c-d", "img-a.b_c-d"},
        {"x y", "q?&r", "x y-q-r"},
    };
    for (const auto& c : cases) EXPECT_EQ(makeId(c.prefix, c.text), c.id) << c.text;
}

TEST(PackNavigation, HeadingsUpToTheLevelWithIds) {
    // With limit 4 the h5 is too deep, and the two h2 with a missing or empty id are dropped. The
    // empty h4 stays in the list, and its label falls back to the given "Section".
    const std::string body =
        "<div><h2 id=\"a\">A</h2><section><h3 id=\"b\"> B\n c </h3><h5 id=\"c\">C</h5><h2>none</h2>"
        "<h2 id=\"\">empty</h2></section><h4 id=\"d\"></h4></div>";
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(body.data(), static_cast<int>(body.size()), "b.xml", nullptr, 0));
    ASSERT_TRUE(doc);
    xmlNode* root = xmlDocGetRootElement(doc.get());
    const auto found = headingsIn(qb::output::detail::childNodes(root), 4);
    std::vector<std::string> labels;
    for (xmlNode* h : found) labels.push_back(headingLabel(h, "Section"));
    EXPECT_EQ(labels, (std::vector<std::string>{"A", "B c", "Section"}));
    // Here the root itself is passed, not its children; with limit 1 none of the h2 to h5 headings
    // qualifies.
    EXPECT_TRUE(headingsIn({root}, 1).empty());
}

TEST(PackPackage, NcxFollowsTheTree) {
    BookMeta meta = sampleMeta();
    // The numbers in id and playOrder run depth first through the whole tree, so the nested Early
    // life gets 3 after its parent's 2.
    const std::string ncx = ncxXml(meta);
    EXPECT_EQ(ncx,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"en\">\n"
              "  <head>\n"
              "    <meta name=\"dtb:uid\" content=\"urn:uuid:1b4e28ba-2fa1-11d2-883f-0016d3cca427\"/>\n"
              "    <meta name=\"dtb:depth\" content=\"2\"/>\n"
              "    <meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
              "    <meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n"
              "  </head>\n"
              "  <docTitle><text>Turing &amp; &lt;friends&gt;</text></docTitle>\n"
              "  <docAuthor><text>Wikipedia contributors</text></docAuthor>\n"
              "  <navMap>\n"
              "    <navPoint id=\"np-1\" playOrder=\"1\">\n"
              "      <navLabel><text>Title page</text></navLabel>\n"
              "      <content src=\"articles/index.xhtml\"/>\n"
              "    </navPoint>\n"
              "    <navPoint id=\"np-2\" playOrder=\"2\">\n"
              "      <navLabel><text>Alan Turing</text></navLabel>\n"
              "      <content src=\"articles/alan_turing.xhtml\"/>\n"
              "      <navPoint id=\"np-3\" playOrder=\"3\">\n"
              "        <navLabel><text>Early life</text></navLabel>\n"
              "        <content src=\"articles/alan_turing.xhtml#early\"/>\n"
              "      </navPoint>\n"
              "    </navPoint>\n"
              "  </navMap>\n"
              "</ncx>\n");

    meta.author.clear();
    // The tree is A(B,C(D)),E. D is the fourth node in depth-first order and three levels deep, so
    // its label is indented by 4 + 2 * 3 = 10 spaces. E takes number 5 back at the top level.
    meta.nav = buildTree(items({{1, "A"}, {2, "B"}, {2, "C"}, {3, "D"}, {1, "E"}}));
    const std::string deep = ncxXml(meta);
    EXPECT_NE(deep.find("content=\"3\""), std::string::npos);
    EXPECT_EQ(deep.find("docAuthor"), std::string::npos);
    EXPECT_NE(deep.find("<navPoint id=\"np-4\" playOrder=\"4\">\n          <navLabel><text>D</text>"), std::string::npos);
    EXPECT_NE(deep.find("id=\"np-5\" playOrder=\"5\">\n      <navLabel><text>E</text>"), std::string::npos);
    EXPECT_TRUE(wellFormed(deep));

    meta.nav = buildTree(items({{1, "A"}, {1, "B"}}));
    EXPECT_NE(ncxXml(meta).find("\"dtb:depth\" content=\"1\""), std::string::npos);
    // Without entries the depth stays 1 rather than 0, and the navMap holds just an empty line.
    meta.nav.clear();
    const std::string empty = ncxXml(meta);
    EXPECT_NE(empty.find("\"dtb:depth\" content=\"1\""), std::string::npos);
    EXPECT_NE(empty.find("  <navMap>\n\n  </navMap>\n"), std::string::npos);
}

TEST(PackPackage, OpfListsPagesImagesSpineAndGuide) {
    BookMeta meta = sampleMeta();
    meta.sources.push_back("https://example.org/b?x=1&y=2");
    // The file names carry no folder; the manifest and the guide put articles/ in front. Image
    // paths are given complete.
    const std::vector<PageEntry> pages = {{"index.xhtml", "index", ""},
                                          {"alan_turing.xhtml", "art-001", ""},
                                          {"attribution.xhtml", "attribution", ""}};
    const std::vector<ImageItem> images = {{"img-alan_turing_01", "images/alan_turing_01.jpg", "image/jpeg"}};
    const std::string opf = fixedTime(packageOpf(meta, pages, images));
    EXPECT_EQ(opf,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"bookid\" "
              "xml:lang=\"en\">\n"
              "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:opf=\"http://www.idpf.org/2007/opf\">\n"
              "    <dc:identifier id=\"bookid\">urn:uuid:1b4e28ba-2fa1-11d2-883f-0016d3cca427</dc:identifier>\n"
              "    <dc:title>Turing &amp; &lt;friends&gt;</dc:title>\n"
              "    <dc:creator id=\"creator\">Wikipedia contributors</dc:creator>\n"
              "    <dc:language>en</dc:language>\n"
              "    <dc:date>2024-05-01</dc:date>\n"
              "    <dc:source>https://en.wikipedia.org/wiki/Alan_Turing</dc:source>\n"
              "    <dc:source>https://example.org/b?x=1&amp;y=2</dc:source>\n"
              "    <dc:subject>Quillbeam pack</dc:subject>\n"
              "    <meta property=\"dcterms:modified\">2000-01-01T00:00:00Z</meta>\n"
              "    <meta name=\"generator\" content=\"QuillbeamVoduzi\"/>\n"
              "  </metadata>\n"
              "  <manifest>\n"
              "    <item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
              "    <item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
              "    <item id=\"css\" href=\"css/quillbeam.css\" media-type=\"text/css\"/>\n"
              "    <item id=\"index\" href=\"articles/index.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
              "    <item id=\"art-001\" href=\"articles/alan_turing.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
              "    <item id=\"attribution\" href=\"articles/attribution.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
              "    <item id=\"img-alan_turing_01\" href=\"images/alan_turing_01.jpg\" media-type=\"image/jpeg\"/>\n"
              "  </manifest>\n"
              "  <spine toc=\"ncx\">\n"
              "    <itemref idref=\"index\"/>\n"
              "    <itemref idref=\"art-001\"/>\n"
              "    <itemref idref=\"attribution\"/>\n"
              "  </spine>\n"
              "  <guide>\n"
              "    <reference type=\"title-page\" title=\"Title page\" href=\"articles/index.xhtml\"/>\n"
              "    <reference type=\"toc\" title=\"Contents\" href=\"nav.xhtml\"/>\n"
              "    <reference type=\"text\" title=\"Start\" href=\"articles/alan_turing.xhtml\"/>\n"
              "  </guide>\n"
              "</package>\n");
    // The real time stamp is a whole-second UTC time.
    const std::string real = packageOpf(meta, pages, images);
    // 18 is the length of the searched text, so at points to the first digit of the stamp. Date, T
    // and time take 19 characters, so a Z at offset 19 rules out fractional seconds and a numeric
    // offset.
    const auto at = real.find("dcterms:modified\">") + 18;
    EXPECT_EQ(real.substr(at + 19, 7), "Z</meta");
}

TEST(PackPackage, OpfStartReferenceAndOptionalLines) {
    BookMeta meta = sampleMeta();
    meta.author.clear();
    meta.sources.clear();
    // The Start reference goes to the first page whose file name is not index.xhtml. Case counts,
    // so INDEX.xhtml qualifies. Without such a page the reference is left out, while the
    // title-page reference stays even for an empty page list.
    const struct {
        std::vector<PageEntry> pages;
        std::string start;  // "" when the guide has no Start reference
    } cases[] = {
        {{{"index.xhtml", "index", ""}}, ""},
        {{}, ""},
        {{{"index.xhtml", "index", ""}, {"b.xhtml", "b", ""}, {"c.xhtml", "c", ""}}, "articles/b.xhtml"},
        {{{"INDEX.xhtml", "a", ""}, {"index.xhtml", "index", ""}}, "articles/INDEX.xhtml"},
        {{{"a&b.xhtml", "a", ""}}, "articles/a&amp;b.xhtml"},
    };
    for (const auto& c : cases) {
        const std::string opf = packageOpf(meta, c.pages, {});
        EXPECT_NE(opf.find("<reference type=\"title-page\" title=\"Title page\" href=\"articles/index.xhtml\"/>"),
                  std::string::npos);
        const auto startAt = opf.find("type=\"text\" title=\"Start\" href=\"");
        if (c.start.empty()) {
            EXPECT_EQ(startAt, std::string::npos);
        } else {
            ASSERT_NE(startAt, std::string::npos);
            // 32 is the length of the searched text. One character more than the path is compared,
            // so the closing quote proves that the href ends there.
            EXPECT_EQ(opf.substr(startAt + 32, c.start.size() + 1), c.start + "\"");
        }
        EXPECT_EQ(opf.find("dc:creator"), std::string::npos);
        EXPECT_EQ(opf.find("dc:source"), std::string::npos);
        EXPECT_TRUE(wellFormed(opf));
    }
}

TEST(PackPackage, ForbiddenCharactersNeverReachTheText) {
    BookMeta meta = sampleMeta();
    // The literal is split because the B would otherwise be read as part of the hex escape before
    // it. XML 1.0 does not allow U+0001 or U+000B even as character references, so they have to be
    // dropped, not escaped.
    meta.title = std::string("A\x01\x0b") + "B\"'";
    meta.nav = buildTree({{1, "L\x02", "articles/a.xhtml"}});
    const std::string ncx = ncxXml(meta);
    const std::string opf = packageOpf(meta, {{"a.xhtml", "a\x03", ""}}, {});
    EXPECT_NE(opf.find("<dc:title>AB&quot;&#39;</dc:title>"), std::string::npos);
    EXPECT_NE(opf.find("idref=\"a\"/>"), std::string::npos);
    EXPECT_NE(ncx.find("<text>L</text>"), std::string::npos);
    EXPECT_TRUE(wellFormed(ncx));
    EXPECT_TRUE(wellFormed(opf));
}

TEST(PackPackage, NavDocumentNestsLists) {
    // The third item has no label, so its link shows the target instead. Its list stands inside
    // the li of its parent, after the parent's link.
    const auto tree = buildTree({{1, "Title page", "articles/index.xhtml"},
                                 {1, "Alan Turing", "articles/alan_turing.xhtml"},
                                 {2, "", "articles/alan_turing.xhtml#early"}});
    const std::string nav = navXhtml(tree, "en", "css/quillbeam.css");
    // 55 covers the XML declaration with its line break, 39 characters, and the doctype line, 16.
    EXPECT_EQ(nav.substr(0, 55), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n");
    EXPECT_NE(nav.find("<title>Contents</title><link rel=\"stylesheet\" type=\"text/css\" href=\"css/quillbeam.css\"/>"),
              std::string::npos);
    const auto body = nav.substr(nav.find("<body>"));
    EXPECT_EQ(body,
              "<body><nav epub:type=\"toc\" id=\"toc\"><h1>Contents</h1><ol>"
              "<li><a href=\"articles/index.xhtml\">Title page</a></li>"
              "<li><a href=\"articles/alan_turing.xhtml\">Alan Turing</a><ol>"
              "<li><a href=\"articles/alan_turing.xhtml#early\">articles/alan_turing.xhtml#early</a></li></ol></li>"
              "</ol></nav></body></html>\n");
    EXPECT_TRUE(wellFormed(nav));
}
