/*
 * Packs a small hand-made Book into an EPUB and compares the package document, NCX and navigation
 * document with their complete expected text. sampleBook supplies the data, writeEpubPackage turns
 * it into zip bytes, and the zip helpers read members back, while the NCX and the page helpers are
 * also called directly. The fixed clock settles the modification time, which the literal
 * comparisons depend on. A final batch goes through epubcheck, with one deliberately faulty book
 * to show that the check can fail.
 */
#include "output/epub_package.h"

#include <gtest/gtest.h>

#include "output/doc_helpers.h"
#include "output/epaper_image.h"
#include "support/book_clock.h"
#include "support/epubcheck.h"
#include "support/test_images.h"
#include "support/zip_reader.h"

using namespace qb::output;

namespace {

std::string chapterPage(const std::string& title, const std::string& text, const std::string& id = "") {
    XhtmlPage page = newXhtmlPage(title, "en");
    xmlNode* h = detail::appendElement(page.body, page.ns, "h2", nullptr);
    // libxml2 takes strings as unsigned char, hence the casts. It copies the value, so the id need
    // not outlive the call.
    if (!id.empty()) xmlSetProp(h, reinterpret_cast<const xmlChar*>("id"), reinterpret_cast<const xmlChar*>(id.c_str()));
    detail::appendText(h, title);
    detail::appendText(detail::appendElement(page.body, page.ns, "p", nullptr), text);
    return xhtmlPageText(page.html);
}

Book sampleBook(bool cover) {
    Book b;
    b.identifier = "urn:uuid:3f2a9c10-aaaa-4bbb-8ccc-123456789abc";
    // Title, source, subject and description hold &, < or > so that a missing escape shows up in
    // the expected texts below.
    b.title = "Tom & Jerry's <Book>";
    b.author = "Ann";
    b.language = "en";
    b.date = "2024-03-05";
    b.sources = {"https://example.org/a?x=1&y=2"};
    b.subjects = {"cats", "mice", "Cats & Dogs <pets>"};
    b.description = "About a cat & a mouse <short>";
    b.publisher = "Example";
    b.css = "body { margin: 0; }\n";
    // Without a cover coverXhtml stays empty, and that alone makes the writer leave out the cover
    // page and its entries. The title is read inside the callback, so it has to be set before this
    // point.
    if (cover)
        b.coverXhtml = coverPage(b.title, "en", [&](xmlNode* box, xmlNs* ns) {
            detail::appendTitleBlock(box, ns, b.title, {{"Author", "Ann"}});
        });
    // The navigation links to chapter-002.xhtml#s2, so the second chapter must carry the id s2 or
    // the link would have no target.
    b.chapters = {{chapterFileName(1), "chapter-001", chapterPage("One", "First.", "s1")},
                  {chapterFileName(2), "chapter-002", chapterPage("Two", "Second.", "s2")}};
    b.nav = {{"One", "chapter-001.xhtml", {}},
             {"Two", "chapter-002.xhtml", {{"Two a", "chapter-002.xhtml#s2", {}}}}};
    // The PNG is converted first because the book declares the picture as image/jpeg, and the
    // bytes have to agree with that.
    const auto jpeg = detail::transcodeJpeg(qbtest::solidPng(20, 10, 10, 200, 30), 480, true, 85);
    b.images = {{"images/img-001.jpg", "img-001", "image/jpeg", jpeg->data}};
    return b;
}

}  // namespace

TEST(EpubPackage, MembersInOrderMimetypeStored) {
    for (bool cover : {false, true}) {
        const std::string epub = writeEpubPackage(sampleBook(cover), qbtest::fixedBookClock());
        const auto members = qbtest::readZip(epub);
        // Order matters here: the container format wants mimetype first, and the cover, when
        // present, goes between the stylesheet and the first chapter.
        std::vector<std::string> want = {"mimetype", "META-INF/container.xml", "OEBPS/content.opf",
                                         "OEBPS/nav.xhtml", "OEBPS/toc.ncx", "OEBPS/style.css"};
        if (cover) want.push_back("OEBPS/cover.xhtml");
        for (auto n : {"OEBPS/chapter-001.xhtml", "OEBPS/chapter-002.xhtml", "OEBPS/images/img-001.jpg"})
            want.push_back(n);
        ASSERT_EQ(qbtest::zipNames(epub), want);
        // Method 0 means stored and 8 means deflated. EPUB requires mimetype to be uncompressed,
        // while the other members are compressed.
        EXPECT_EQ(members[0].method, 0);
        EXPECT_EQ(members[0].data, "application/epub+zip");
        for (size_t i = 1; i < members.size(); ++i) EXPECT_EQ(members[i].method, 8) << members[i].name;
        // A zip local header has 30 fixed bytes, followed by the name (8 bytes) and then the
        // content (20 bytes), 28 together. Finding them back to back also proves that no extra
        // field lies between, so readers can recognise the type at a fixed offset.
        EXPECT_EQ(epub.substr(30, 28), "mimetypeapplication/epub+zip");
    }
}

TEST(EpubPackage, PackageDocumentText) {
    const std::string opf = qbtest::zipMember(writeEpubPackage(sampleBook(true), qbtest::fixedBookClock()), "OEBPS/content.opf");
    // The comparison covers the whole text, so any change in order, indentation or escaping fails.
    // Two dates meet here: dc:date is the one set in the book, while dcterms:modified is the
    // clock's. The navigation document is in the manifest but not in the spine, so it isn't part
    // of the reading order.
    const std::string want = R"(<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="bookid" xml:lang="en">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:opf="http://www.idpf.org/2007/opf">
    <dc:identifier id="bookid">urn:uuid:3f2a9c10-aaaa-4bbb-8ccc-123456789abc</dc:identifier>
    <dc:title>Tom &amp; Jerry&#39;s &lt;Book&gt;</dc:title>
    <dc:creator id="creator">Ann</dc:creator>
    <dc:language>en</dc:language>
    <dc:date>2024-03-05</dc:date>
    <dc:source>https://example.org/a?x=1&amp;y=2</dc:source>
    <dc:publisher>Example</dc:publisher>
    <dc:description>About a cat &amp; a mouse &lt;short&gt;</dc:description>
    <dc:subject>cats</dc:subject>
    <dc:subject>mice</dc:subject>
    <dc:subject>Cats &amp; Dogs &lt;pets&gt;</dc:subject>
    <meta property="dcterms:modified">2023-11-14T22:13:20Z</meta>
    <meta name="generator" content="QuillbeamVoduzi"/>
  </metadata>
  <manifest>
    <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
    <item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>
    <item id="css" href="style.css" media-type="text/css"/>
    <item id="cover" href="cover.xhtml" media-type="application/xhtml+xml"/>
    <item id="chapter-001" href="chapter-001.xhtml" media-type="application/xhtml+xml"/>
    <item id="chapter-002" href="chapter-002.xhtml" media-type="application/xhtml+xml"/>
    <item id="img-001" href="images/img-001.jpg" media-type="image/jpeg"/>
  </manifest>
  <spine toc="ncx">
    <itemref idref="cover"/>
    <itemref idref="chapter-001"/>
    <itemref idref="chapter-002"/>
  </spine>
  <guide>
    <reference type="cover" title="Cover" href="cover.xhtml"/>
    <reference type="toc" title="Contents" href="nav.xhtml"/>
    <reference type="text" title="Start" href="chapter-001.xhtml"/>
  </guide>
</package>
)";
    EXPECT_EQ(opf, want);
}

TEST(EpubPackage, WithoutCoverOrAuthor) {
    Book b = sampleBook(false);
    b.author = "";
    b.description = b.publisher = "";
    const std::string epub = writeEpubPackage(b, qbtest::fixedBookClock());
    const std::string opf = qbtest::zipMember(epub, "OEBPS/content.opf");
    // The bare word "cover" catches a leftover in the manifest, the spine or the guide at once. It
    // works because no other text of the sample book contains that word.
    for (auto absent : {"cover", "dc:creator", "dc:description", "dc:publisher"})
        EXPECT_EQ(opf.find(absent), std::string::npos) << absent;
    EXPECT_EQ(qbtest::zipMember(epub, "OEBPS/toc.ncx").find("docAuthor"), std::string::npos);
}

TEST(EpubPackage, NcxNumbersInPreOrder) {
    // The NCX needs only the identifier, title, language and navigation tree, so chapters, styles
    // and images are left empty.
    Book b;
    b.identifier = "urn:uuid:x";
    b.title = "T";
    b.language = "en";
    b.nav = {{"A", "a.xhtml", {}},
             {"B", "b.xhtml", {{"B1", "b.xhtml#1", {}}, {"B2", "b.xhtml#2", {}}}},
             {"C & D", "c.xhtml", {}}};
    // Numbers follow the reading order, a parent before its children: A is 1, B is 2, B1 and B2
    // are 3 and 4, and C & D continues with 5. The id and playOrder share that number. The depth
    // is 2 because B has one level below it.
    const std::string want = R"(<?xml version="1.0" encoding="UTF-8"?>
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1" xml:lang="en">
  <head>
    <meta name="dtb:uid" content="urn:uuid:x"/>
    <meta name="dtb:depth" content="2"/>
    <meta name="dtb:totalPageCount" content="0"/>
    <meta name="dtb:maxPageNumber" content="0"/>
  </head>
  <docTitle><text>T</text></docTitle>
  <navMap>
    <navPoint id="np-1" playOrder="1">
      <navLabel><text>A</text></navLabel>
      <content src="a.xhtml"/>
    </navPoint>
    <navPoint id="np-2" playOrder="2">
      <navLabel><text>B</text></navLabel>
      <content src="b.xhtml"/>
      <navPoint id="np-3" playOrder="3">
        <navLabel><text>B1</text></navLabel>
        <content src="b.xhtml#1"/>
      </navPoint>
      <navPoint id="np-4" playOrder="4">
        <navLabel><text>B2</text></navLabel>
        <content src="b.xhtml#2"/>
      </navPoint>
    </navPoint>
    <navPoint id="np-5" playOrder="5">
      <navLabel><text>C &amp; D</text></navLabel>
      <content src="c.xhtml"/>
    </navPoint>
  </navMap>
</ncx>
)";
    EXPECT_EQ(ncxXml(b), want);
    b.nav = {{"A", "a.xhtml", {}}};
    EXPECT_NE(ncxXml(b).find("dtb:depth\" content=\"1\""), std::string::npos);
    // With no entries the depth is still reported as 1, not 0, and the map is written with a blank
    // line where the entries would be.
    b.nav.clear();
    EXPECT_NE(ncxXml(b).find("dtb:depth\" content=\"1\""), std::string::npos);
    EXPECT_NE(ncxXml(b).find("<navMap>\n\n  </navMap>"), std::string::npos);
}

TEST(EpubPackage, NavigationDocument) {
    const std::string nav = qbtest::zipMember(writeEpubPackage(sampleBook(false), qbtest::fixedBookClock()), "OEBPS/nav.xhtml");
    // The same tree that feeds the NCX becomes nested lists here. One gets an inner ol only for
    // entries with children, since an empty ol is not allowed, which is why "One" is a plain link.
    const std::string want =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" lang=\"en\" "
        "xml:lang=\"en\"><head><meta charset=\"utf-8\"/><title>Contents</title>"
        "<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/></head>"
        "<body><nav epub:type=\"toc\" id=\"toc\"><h1>Contents</h1><ol>"
        "<li><a href=\"chapter-001.xhtml\">One</a></li>"
        "<li><a href=\"chapter-002.xhtml\">Two</a><ol><li><a href=\"chapter-002.xhtml#s2\">Two a</a></li></ol></li>"
        "</ol></nav></body></html>\n";
    EXPECT_EQ(nav, want);
}

TEST(EpubPackage, PageHelpers) {
    // A title of spaces only becomes "Untitled", because the title element must not be empty. Tabs
    // and line breaks count as spaces, so " A \t B\n" becomes "A B".
    XhtmlPage page = newXhtmlPage("   ", "de");
    EXPECT_NE(xhtmlPageText(page.html).find("<title>Untitled</title>"), std::string::npos);
    XhtmlPage spaced = newXhtmlPage(" A \t B\n", "de");
    const std::string text = xhtmlPageText(spaced.html);
    EXPECT_NE(text.find("<title>A B</title>"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    // The number is padded to at least three digits and simply grows wider after 999, so 1000 is
    // not cut.
    EXPECT_EQ(chapterFileName(1), "chapter-001.xhtml");
    EXPECT_EQ(chapterFileName(42), "chapter-042.xhtml");
    EXPECT_EQ(chapterFileName(1000), "chapter-1000.xhtml");
    // The callback receives the finished box and its namespace and only adds content; coverPage
    // supplies the page and the div around it.
    const std::string cover = coverPage("T", "en", [](xmlNode* box, xmlNs* ns) {
        detail::appendText(detail::appendElement(box, ns, "p", nullptr), "inside");
    });
    EXPECT_NE(cover.find("<body><div class=\"cover\" epub:type=\"titlepage\"><p>inside</p></div></body>"),
              std::string::npos);
    // An exception thrown while the box is being filled must reach the caller with its type
    // intact.
    EXPECT_THROW(coverPage("T", "en", [](xmlNode*, xmlNs*) { throw std::runtime_error("fill"); }),
                 std::runtime_error);
}

TEST(EpubPackage, SameClockSameBytes) {
    // Both books are built from scratch, and the equality covers the entire archive, including the
    // zip headers, so no real time may slip into any of them.
    EXPECT_EQ(writeEpubPackage(sampleBook(true), qbtest::fixedBookClock()), writeEpubPackage(sampleBook(true), qbtest::fixedBookClock()));
}

TEST(EpubPackage, BooksPassTheValidator) {
    if (!qbtest::epubcheckAvailable()) GTEST_SKIP() << "epubcheck is not installed";
    qbtest::EpubBatch books;
    // No clock is passed here, so these books are validated with the writer's default one.
    for (bool cover : {false, true}) books.add(cover ? "cover.epub" : "plain.epub", writeEpubPackage(sampleBook(cover)));
    // The check itself must catch faults: a chapter linking to a missing file is an error.
    Book broken = sampleBook(false);
    // Leaving out the id s1 does no harm, as the navigation links to the first chapter without a
    // fragment. The missing file stays the only fault.
    broken.chapters[0].xhtml = chapterPage("One", "First.");
    // Three is the length of "<p>"; the paragraph's own end tag still closes the new text, so the
    // page remains well-formed. If the tag were not found, replace would throw instead of quietly
    // testing an intact book.
    broken.chapters[0].xhtml.replace(broken.chapters[0].xhtml.find("<p>"), 3, "<p><a href=\"nowhere.xhtml\">x</a>");
    // The returned path is kept because the results are listed by path, and only this one is
    // expected to fail.
    const std::string brokenPath = books.add("broken.epub", writeEpubPackage(broken));
    for (const auto& [path, result] : books.check()) {
        if (path == brokenPath) EXPECT_FALSE(result.ok) << result.output;
        else EXPECT_TRUE(result.ok) << path << "\n" << result.output;
    }
}
