/*
 * Tests how a pack of web or wiki pages becomes one EPUB, from the rules for a single link or
 * picture up to the whole archive. The packs are put together in memory by small helpers, the
 * pictures are generated, and the finished book is read back from its zip bytes to check member
 * names, page text, manifest and navigation. Progress reports are collected through the callback
 * and compared as well. The size-limit tests first measure an unlimited book and assert that the
 * sizes fall between the limits, since their expected results hold only then.
 */
#include "output/pack_epub.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <random>
#include <stdexcept>

#include "output/pack_book.h"
#include "output/zip_writer.h"
#include "support/epub_links.h"
#include "support/epubcheck.h"
#include "support/pack_samples.h"
#include "support/test_images.h"
#include "support/zip_reader.h"

using namespace qb::output;

namespace {

// The fixed site name and capture time let the tests compare the source line exactly. A blank
// title or an empty file name is passed on as given, leaving the book builder to find a
// replacement.
qb::PackPage donePage(const std::string& key, const std::string& title, const std::string& body,
                      const std::string& fileName = "") {
    qb::PackPage page = qbtest::articlePage(key, title, "https://site.test/" + key, body);
    page.fileName = fileName;
    page.article->capturedAt = "2024-03-02T10:00:00Z";
    page.article->siteName = "Site";
    return page;
}

// The key doubles as the title. An empty error is allowed and is how the tests ask for the default
// reason, "fetch failed".
qb::PackPage failedPage(const std::string& key, const std::string& error) {
    qb::PackPage page = qbtest::packPage(key, key, "https://site.test/" + key, qb::PackPageState::failed);
    page.error = error;
    return page;
}

// A size limit of 0 means no limit, so a book built from this pack keeps its pictures however
// large it gets, until a test sets maxTotalEpubSizeMB itself.
qb::Pack webPack(std::vector<qb::PackPage> pages) {
    qb::Pack pack;
    pack.id = "0a1b2c3d-0000-4000-8000-00000000abcd";
    pack.kind = qb::PackKind::web;
    pack.title = "Test pack";
    pack.rootUrl = "https://site.test/a";
    pack.limits.maxImagesPerArticle = 10;
    pack.limits.maxTotalEpubSizeMB = 0;
    pack.pages = std::move(pages);
    return pack;
}

std::string imgTags(const std::string& prefix, int count) {
    std::string tags;
    for (int i = 1; i <= count; ++i) {
        tags += "<p><img src=\"https://img.test/" + prefix + std::to_string(i) + ".png\" alt=\"" + prefix + " alt " +
                std::to_string(i) + "\"/></p>";
    }
    return tags;
}

std::string memberText(const std::string& epub, const std::string& name) { return qbtest::zipMember(epub, name); }

// Lets a unique_ptr free a libxml2 document, so a failed ASSERT that returns early does not leak
// the tree.
struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

// A prepared page for copy-context tests: no body, only what the link rules read.
struct PageFixture {
    // The prepared page points at source inside the same object, so a copy of the fixture would
    // still point at the original's source. Changing source after construction therefore shows
    // through page, which the last part of the link test relies on.
    qb::PackPage source = donePage("A", "A", "");
    PreparedPage page;
    PageFixture() {
        source.article->sourceUrl = "HTTPS://Site.TEST/dir/a";
        page.page = &source;
        page.fileName = "a.xhtml";
        page.ids = {"top", "sec"};
    }
};

}  // namespace

TEST(PackCopyContext, LinksStayInsideTheBookOrBecomeAbsolute) {
    PageFixture fixture;
    // The files in the book with the ids in each. A link target counts as inside the book only if
    // its file is a key here, and its fragment survives only if the id is in the set.
    const std::map<std::string, std::set<std::string>> idsByFile = {{"a.xhtml", {"top", "sec"}}, {"b.xhtml", {"x"}}};
    const std::map<std::string, std::string> renamed = {{"old.xhtml", "b.xhtml"}, {"Old-A.xhtml", "a.xhtml"}};
    const std::map<std::string, std::string> imageHrefs = {{"https://img.test/1.png", "../images/a_01.jpg"}};
    const auto context = articleCopyContext(fixture.page, imageHrefs, idsByFile, renamed);
    // An empty result means that the link is dropped and its text stays plain. A link to a known
    // file with an unknown id falls back to the file, but an unknown id in the page itself has
    // nothing to fall back to. Renaming comes before the other rules: Old-A.xhtml#top becomes
    // a.xhtml#top, which is the page itself, and so ends as #top. Root-relative and
    // protocol-relative addresses become absolute, while rel/x.html is dropped, as are the
    // javascript and ftp schemes.
    const struct {
        std::string href;
        std::optional<std::string> result;
    } cases[] = {
        {"", std::nullopt},
        {"#top", "#top"},
        {"#nope", std::nullopt},
        {"#", std::nullopt},
        {"b.xhtml#x", "b.xhtml#x"},
        {"b.xhtml#zz", "b.xhtml"},
        {"b.xhtml", "b.xhtml"},
        {"a.xhtml#sec", "#sec"},
        {"a.xhtml#zz", "a.xhtml"},
        {"a.xhtml", "a.xhtml"},
        {"old.xhtml#x", "b.xhtml#x"},
        {"Old-A.xhtml#top", "#top"},
        {"gone.xhtml", std::nullopt},
        {"gone.xhtml#x", std::nullopt},
        {"//cdn.test/p?q=1", "https://cdn.test/p?q=1"},
        {"/wiki/X", "https://site.test/wiki/X"},
        {"rel/x.html", std::nullopt},
        {"x.html", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"ftp://site.test/f", std::nullopt},
        {"mailto:a@site.test", "mailto:a@site.test"},
        {"https://e.test/a#b", "https://e.test/a#b"},
    };
    for (const auto& c : cases) EXPECT_EQ(context.link(c.href), c.result) << c.href;
    EXPECT_EQ(context.image("https://img.test/1.png", "alt"), "../images/a_01.jpg");
    EXPECT_EQ(context.image("https://img.test/2.png", "alt"), std::nullopt);

    // Without a source URL the candidate's URL is the base.
    fixture.source.article->sourceUrl.clear();
    fixture.source.candidate.url = "http://other.test/p";
    // The base is now an http address, and the completed link keeps that scheme.
    EXPECT_EQ(articleCopyContext(fixture.page, {}, idsByFile, renamed).link("/x"), "http://other.test/x");
}

TEST(PackPageImages, DistinctSourcesNumberedWithoutGaps) {
    const std::string body =
        "<div><p><img src=\" https://img.test/missing.png \" alt=\"m\"/><img src=\"https://img.test/broken.png\"/></p>"
        "<img src=\"https://img.test/a.png\"/><p><img src=\"https://img.test/a.png\"/>"
        "<img src=\"https://img.test/b.png\"/><img src=\"https://img.test/c.png\"/><img src=\"\"/></p></div>";
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(body.data(), static_cast<int>(body.size()), "b", nullptr, 0));
    ASSERT_TRUE(doc);
    std::vector<xmlNode*> nodes;
    // The function takes the body's top-level nodes, so the root's children are passed; one
    // picture is itself such a node and the rest sit inside paragraphs, which covers both depths.
    // The nodes belong to doc.
    for (xmlNode* n = xmlDocGetRootElement(doc.get())->children; n != nullptr; n = n->next) nodes.push_back(n);
    const std::map<std::string, std::string> images = {{"https://img.test/broken.png", "not a picture"},
                                                       {"https://img.test/a.png", qbtest::solidPng(40, 20, 200, 0, 0)},
                                                       {"https://img.test/b.png", qbtest::solidPng(3000, 2, 0, 0, 200)},
                                                       {"https://img.test/c.png", qbtest::solidPng(8, 8, 0, 0, 0)},
                                                       {"https://img.test/empty.png", ""}};
    qb::BuildOptions options;
    // Above the built-in ceiling on purpose: the 3000 pixel wide picture has to shrink to 2000,
    // not merely stay under the 5000 asked for.
    options.style.imageMaxWidthPx = 5000;
    const auto chosen = collectPageImages(nodes, "my_page", 2, options, images);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].src, "https://img.test/a.png");
    EXPECT_EQ(chosen[0].href, "images/my_page_01.jpg");
    EXPECT_EQ(chosen[0].id, "img-my_page_01");
    EXPECT_EQ(chosen[0].mediaType, "image/jpeg");
    EXPECT_EQ(chosen[1].href, "images/my_page_02.jpg");
    EXPECT_EQ(qbtest::decodeImage(*chosen[1].data).width, 2000);  // widths above 2000 are lowered

    // The fetched picture that does not decode is left out with its reason; unfetched ones are not listed.
    std::vector<qb::LeftOutImage> leftOut;
    // With room for ten, a, b and c are taken, so the limit alone had kept c out before.
    EXPECT_EQ(collectPageImages(nodes, "p", 10, options, images, nullptr, &leftOut).size(), 3u);
    ASSERT_EQ(leftOut.size(), 1u);
    EXPECT_EQ(leftOut[0].source, "https://img.test/broken.png");
    EXPECT_EQ(leftOut[0].reason, "Not a picture the program can read.");
    EXPECT_TRUE(collectPageImages(nodes, "p", 0, options, images).empty());
    EXPECT_TRUE(collectPageImages(nodes, "p", 5, options, {}).empty());
    options.includeImages = false;
    EXPECT_TRUE(collectPageImages(nodes, "p", 5, options, images).empty());
}

// Fetched and failed pages alternate, so that numbering by position in the pack would show: the
// second fetched page is the third entry, yet it has to be "Article 2" and art-002.
TEST(PackEpub, ArchiveLayoutPagesAndNavigation) {
    qb::Pack pack = webPack({
        donePage("a", "Alpha", "<h2 id=\"intro\">Intro</h2><p>See <a href=\"b.xhtml#deep\">b</a>.</p>" + imgTags("a", 2),
                 "a.xhtml"),
        failedPage("f", ""),
        donePage("b", "  ", "<h1>Top</h1><h3 id=\"deep\"> </h3><h5 id=\"five\">Five</h5><p>x</p>", "b.xhtml"),
        failedPage("g", "HTTP 404"),
    });
    // Removes everything the source line is normally made from, and leaves an address without a
    // host, so the line has to fall back to "the web" and to a date chosen at build time.
    pack.pages[2].article->siteName.clear();
    pack.pages[2].article->capturedAt.clear();
    pack.pages[2].article->sourceUrl.clear();
    pack.pages[2].candidate.url = "relative";
    // The two pictures have identical bytes under different addresses and must still be stored as
    // two members: pictures are told apart by source, not by content.
    std::map<std::string, std::string> images = {{"https://img.test/a1.png", qbtest::solidPng(30, 30, 9, 9, 9)},
                                                 {"https://img.test/a2.png", qbtest::solidPng(30, 30, 9, 9, 9)}};
    std::vector<qb::PackProgress> reports;
    const qb::OutputFile file =
        buildPackEpub(pack, {}, images, [&](const qb::PackProgress& p) { reports.push_back(p); });

    EXPECT_EQ(file.fileName, "Test pack.epub");
    EXPECT_EQ(file.mimeType, "application/epub+zip");
    EXPECT_GE(file.pages, 2);
    const auto members = qbtest::readZip(file.data);
    std::vector<std::string> names;
    for (const auto& m : members) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "META-INF/container.xml", "EPUB/package.opf",
                                               "EPUB/nav.xhtml", "EPUB/toc.ncx", "EPUB/css/quillbeam.css",
                                               "EPUB/articles/index.xhtml", "EPUB/articles/a.xhtml",
                                               "EPUB/articles/b.xhtml", "EPUB/articles/external-links.xhtml",
                                               "EPUB/articles/missing.xhtml", "EPUB/articles/attribution.xhtml",
                                               "EPUB/images/a_01.jpg", "EPUB/images/a_02.jpg"}));
    // EPUB readers recognise the format from the first bytes of the file, which is why mimetype
    // has to be the first member and stored without compression (method 0). The other members use
    // deflate, method 8.
    EXPECT_EQ(members[0].method, 0);
    EXPECT_EQ(members[0].data, "application/epub+zip");
    for (std::size_t i = 1; i < members.size(); ++i) EXPECT_EQ(members[i].method, 8) << members[i].name;
    EXPECT_EQ(members[1].data,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
              "  <rootfiles>\n"
              "    <rootfile full-path=\"EPUB/package.opf\" media-type=\"application/oebps-package+xml\"/>\n"
              "  </rootfiles>\n"
              "</container>\n");
    EXPECT_TRUE(qbtest::brokenBookLinks(file.data).empty());
    {
        // The check catches a protocol-relative link (a file inside the book) and a lost fragment.
        auto copy = members;
        // An entry points at the member's data instead of holding it, so copy must outlive the
        // zipFiles call and the loop has to run by reference. Replacing zero characters before the
        // closing section tag inserts the two bad links.
        std::vector<ZipEntry> entries;
        for (auto& m : copy) {
            if (m.name == "EPUB/articles/a.xhtml") {
                m.data.replace(m.data.find("</section>"), 0, "<a href=\"//cdn.test/x\">c</a><a href=\"b.xhtml#nope\">n</a>");
            }
            entries.push_back({m.name, &m.data, m.method == 0});
        }
        EXPECT_EQ(qbtest::brokenBookLinks(zipFiles(entries)).size(), 2u);
    }

    const std::string a = memberText(file.data, "EPUB/articles/a.xhtml");
    EXPECT_NE(a.find("<body><section><h1>Alpha</h1><p class=\"source\">Source: Site, captured 2024-03-02</p>"),
              std::string::npos) << a;
    EXPECT_NE(a.find("<a href=\"b.xhtml#deep\">b</a>"), std::string::npos) << a;
    EXPECT_NE(a.find("src=\"../images/a_01.jpg\""), std::string::npos);
    const std::string b = memberText(file.data, "EPUB/articles/b.xhtml");
    EXPECT_NE(b.find("<title>Article 2</title>"), std::string::npos);
    // The date comes from the day the test runs, so just the century is compared.
    EXPECT_NE(b.find("<p class=\"source\">Source: the web, captured 20"), std::string::npos) << b;

    const std::string opf = memberText(file.data, "EPUB/package.opf");
    EXPECT_NE(opf.find("<dc:creator id=\"creator\">Various</dc:creator>"), std::string::npos);
    EXPECT_NE(opf.find("<dc:identifier id=\"bookid\">urn:uuid:0a1b2c3d-0000-4000-8000-00000000abcd</dc:identifier>"),
              std::string::npos);
    EXPECT_NE(opf.find("<item id=\"art-002\" href=\"articles/b.xhtml\""), std::string::npos);
    EXPECT_NE(opf.find("<item id=\"img-a_02\" href=\"images/a_02.jpg\" media-type=\"image/jpeg\"/>"), std::string::npos);
    EXPECT_NE(opf.find("<dc:source>https://site.test/a</dc:source>"), std::string::npos);

    const std::string nav = memberText(file.data, "EPUB/nav.xhtml");
    const std::string navBody = nav.substr(nav.find("<ol>"));
    // The h1 without an id is given sec-1, the blank h3 keeps its id and is shown as "Section",
    // nested below it, and the h5 is too deep to be listed. The generated pages follow the
    // articles.
    EXPECT_EQ(navBody,
              "<ol><li><a href=\"articles/index.xhtml\">Title page</a></li>"
              "<li><a href=\"articles/a.xhtml\">Alpha</a><ol><li><a href=\"articles/a.xhtml#intro\">Intro</a></li></ol></li>"
              "<li><a href=\"articles/b.xhtml\">Article 2</a><ol><li><a href=\"articles/b.xhtml#sec-1\">Top</a><ol>"
              "<li><a href=\"articles/b.xhtml#deep\">Section</a></li></ol></li></ol></li>"
              "<li><a href=\"articles/external-links.xhtml\">External links</a></li>"
              "<li><a href=\"articles/missing.xhtml\">Missing linked articles</a></li>"
              "<li><a href=\"articles/attribution.xhtml\">Sources and attribution</a></li></ol></nav></body></html>\n");
    const std::string css = memberText(file.data, "EPUB/css/quillbeam.css");
    EXPECT_NE(css.find("\n\n/* Spider pack additions */\n.source {"), std::string::npos);
    // The expected last rule is 55 characters with its newline, so this checks that the pack's
    // additions end the style sheet.
    EXPECT_EQ(css.substr(css.size() - 55), ".pack-url { font-size: 0.8em; word-wrap: break-word; }\n");

    // A page is reported before it is counted: the first report names Alpha, the second names
    // Article 2 with one done, and a final report closes with 2 of 2. Failed pages are not part of
    // the total.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].phase, qb::PackPhase::building);
    EXPECT_EQ(reports[0].item, "Alpha");
    EXPECT_EQ(reports[1].done, 1);
    EXPECT_EQ(reports[1].item, "Article 2");
    EXPECT_EQ(reports[2].phase, qb::PackPhase::complete);
    EXPECT_EQ(reports[2].done, 2);
    EXPECT_EQ(reports[2].total, 2);
    EXPECT_EQ(reports[2].message, "");
    // The failed pages travel with each report from the start. The empty error has become "fetch
    // failed", while a given one is passed on word for word.
    for (const auto& report : reports) {
        ASSERT_EQ(report.issues.size(), 2u);
        EXPECT_EQ(report.issues[0].reason, "fetch failed");
        EXPECT_EQ(report.issues[1].reason, "HTTP 404");
    }
}

// A pack with nothing fetched still gives a valid book, made of the fixed members and generated
// pages. Blank titles and missing authors get defaults that depend on the kind of pack.
TEST(PackEpub, TitlesAuthorsAndEmptyPacks) {
    qb::Pack pack = webPack({failedPage("f", "")});
    pack.title = " \t ";
    pack.kind = qb::PackKind::wikipedia;
    std::vector<qb::PackProgress> reports;
    const auto file = buildPackEpub(pack, {}, {}, [&](const qb::PackProgress& p) {
        reports.push_back(p);
        // Thrown after the report is stored: a progress display that fails must not stop the book,
        // so the exception may not come out of buildPackEpub.
        throw std::runtime_error("display gone");
    });
    EXPECT_EQ(file.fileName, "Quillbeam pack.epub");
    EXPECT_EQ(file.pages, 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].phase, qb::PackPhase::complete);
    EXPECT_EQ(reports[0].total, 0);
    // The ten are mimetype, container, package, nav, ncx, style sheet and the four generated
    // pages: index, external links, missing and attribution.
    EXPECT_EQ(qbtest::zipNames(file.data).size(), 10u);
    EXPECT_NE(memberText(file.data, "EPUB/package.opf").find(">Wikipedia contributors</dc:creator>"), std::string::npos);
    EXPECT_TRUE(qbtest::brokenBookLinks(file.data).empty());

    // Runs of whitespace, line breaks included, shrink to one space and the ends are trimmed. An
    // author that is set replaces the default one. The second build also shows that a null
    // callback is accepted.
    pack.author = "  Ada \n Lovelace ";
    pack.title = "Über Äpfel";
    const auto named = buildPackEpub(pack, {}, {}, nullptr);
    EXPECT_EQ(named.fileName, "Über Äpfel.epub");
    EXPECT_NE(memberText(named.data, "EPUB/package.opf").find(">Ada Lovelace</dc:creator>"), std::string::npos);
}

TEST(PackEpub, SizeLimitDropsTheLargestImagesFirst) {
    // Page b carries the most image bytes; c and d the same smaller amount, c first in the book.
    std::map<std::string, std::string> images;
    for (int i = 1; i <= 2; ++i) images["https://img.test/b" + std::to_string(i) + ".png"] = qbtest::noisePng(480, 2400, i);
    images["https://img.test/c1.png"] = qbtest::noisePng(480, 2400, 7);
    // The same bytes as c1, so pages c and d weigh exactly the same and the choice between them
    // falls to their order in the book, where c goes first.
    images["https://img.test/d1.png"] = images["https://img.test/c1.png"];
    qb::Pack pack = webPack({donePage("a", "A", "<p>text</p>", "a.xhtml"),
                             donePage("b", "B", imgTags("b", 2), "b.xhtml"),
                             donePage("c", "C", imgTags("c", 1), "c.xhtml"),
                             donePage("d", "D", imgTags("d", 1), "d.xhtml")});
    const qb::BuildOptions options;
    const auto unlimited = buildPackEpub(pack, options, images, nullptr);
    // Gives a member's size after unpacking. JPEG data hardly shrinks in a zip, so this comes
    // close to what leaving the picture out saves.
    const auto bytesOf = [&](const std::string& name) { return qbtest::zipMember(unlimited.data, name).size(); };
    const double full = static_cast<double>(unlimited.data.size());
    const double b = static_cast<double>(bytesOf("EPUB/images/b_01.jpg") + bytesOf("EPUB/images/b_02.jpg"));
    const double c = static_cast<double>(bytesOf("EPUB/images/c_01.jpg"));
    const double mb = 1048576.0;
    // These conditions make the three cases below certain. The full book lies between 2 and 3 MB,
    // without b's pictures it lies between 1 and 2 MB, and without c's as well it is under 1 MB.
    // So a limit of 3 drops nothing, 2 drops b, and 1 drops b and c. If the picture encoder
    // changes, these fail first and show that the noise sizes need adjusting.
    ASSERT_GT(b, c);
    ASSERT_GT(full, 2 * mb);
    ASSERT_LT(full, 3 * mb);
    ASSERT_LT(full - b, 2 * mb);
    ASSERT_GT(full - b, 1 * mb);
    ASSERT_LT(full - b - c, 1 * mb);

    const struct {
        std::int32_t limit;
        std::vector<const char*> kept;
        std::vector<const char*> dropped;
        std::string message;
    } cases[] = {
        {3, {"b_01", "b_02", "c_01", "d_01"}, {}, ""},
        {2, {"c_01", "d_01"}, {"b_01", "b_02"}, "Removed the images of 1 article(s) to stay under the size limit."},
        {1, {"d_01"}, {"b_01", "b_02", "c_01"}, "Removed the images of 2 article(s) to stay under the size limit."},
    };
    for (const auto& test : cases) {
        pack.limits.maxTotalEpubSizeMB = test.limit;
        std::vector<qb::PackProgress> reports;
        int writes = 0;
        // This overload also counts how often the archive was written. Fitting the book must not
        // turn into one rewrite after another, so the count is held to four.
        const auto file = detail::buildPackEpub(pack, options, images,
                                                [&](const qb::PackProgress& p) { reports.push_back(p); }, writes);
        EXPECT_LE(static_cast<double>(file.data.size()), test.limit * mb);
        const auto names = qbtest::zipNames(file.data);
        const std::string opf = memberText(file.data, "EPUB/package.opf");
        // A picture has to be present or absent in both the archive and the manifest, since an
        // entry in one without the other makes the book invalid.
        for (const char* image : test.kept) {
            EXPECT_EQ(std::count(names.begin(), names.end(), "EPUB/images/" + std::string(image) + ".jpg"), 1) << image;
            EXPECT_NE(opf.find("img-" + std::string(image)), std::string::npos) << image;
        }
        for (const char* image : test.dropped) {
            EXPECT_EQ(std::count(names.begin(), names.end(), "EPUB/images/" + std::string(image) + ".jpg"), 0) << image;
            EXPECT_EQ(opf.find("img-" + std::string(image)), std::string::npos) << image;
        }
        // The count is of the pictures kept; each dropped one is named with why.
        EXPECT_EQ(file.imageCount, static_cast<std::int32_t>(test.kept.size()));
        ASSERT_EQ(file.leftOutImages.size(), test.dropped.size());
        for (std::size_t i = 0; i < test.dropped.size(); ++i) {
            const std::string name = test.dropped[i];
            // Turns a member name back into its address: for b_01, substr(0, 1) is "b" and
            // substr(3) is "1", which gives b1.png. This works for single-digit numbers. The list
            // follows the order of the pages.
            EXPECT_EQ(file.leftOutImages[i].source, "https://img.test/" + name.substr(0, 1) + name.substr(3) + ".png");
            EXPECT_EQ(file.leftOutImages[i].reason, "Left out to keep the book under its size limit.");
        }
        EXPECT_EQ(reports.back().phase, qb::PackPhase::complete);
        EXPECT_EQ(reports.back().message, test.message);
        EXPECT_LE(writes, 4);
        EXPECT_TRUE(qbtest::brokenBookLinks(file.data).empty());
        if (!test.dropped.empty()) {
            // The page without its pictures shows their alt texts.
            EXPECT_NE(memberText(file.data, "EPUB/articles/b.xhtml").find("b alt 2"), std::string::npos);
        }
    }

    // Too large even without pictures.
    qb::Pack huge = webPack({});
    std::string text;
    std::mt19937 random(3);
    // Random letters carry about 4.7 bits each, so the 400000 characters still take roughly 200 KB
    // after compression. Zip members are compressed separately, so repeating the text on eight
    // pages saves nothing, and the book comes to about 1.6 MB against a limit of 1 MB. The fixed
    // seed keeps this the same on each run.
    for (int i = 0; i < 400000; ++i) text.push_back(i % 7 == 0 ? ' ' : static_cast<char>('a' + random() % 26));
    for (int i = 0; i < 8; ++i) huge.pages.push_back(donePage("p" + std::to_string(i), "P", "<p>" + text + "</p>"));
    huge.pages.push_back(failedPage("f", ""));
    huge.limits.maxTotalEpubSizeMB = 1;
    std::vector<qb::PackProgress> reports;
    // Caught by hand because the message itself is checked. Without the ADD_FAILURE a book that
    // unexpectedly fits would pass in silence.
    try {
        buildPackEpub(huge, options, {}, [&](const qb::PackProgress& p) { reports.push_back(p); });
        ADD_FAILURE() << "the book fits";
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind("Pack is ", 0), 0u) << message;
        EXPECT_NE(message.find(" MB; the limit is 1 MB. Lower the article count or the image limit."), std::string::npos);
        ASSERT_FALSE(reports.empty());
        // The failure reaches the display as a last report with the same text as the exception.
        // All eight fetched pages were done by then; the failed page shows up as an issue and not
        // in the total.
        EXPECT_EQ(reports.back().phase, qb::PackPhase::failed);
        EXPECT_EQ(reports.back().message, message);
        EXPECT_EQ(reports.back().done, 8);
        EXPECT_EQ(reports.back().total, 8);
        EXPECT_EQ(reports.back().issues.size(), 1u);
    }
}

// A picture several pages show is decoded and stored once, under the name the first page that
// shows it gives it, and every page that shows it refers to that member; each page still counts
// it within its own image limit, and the book counts it once. Leaving out a page's pictures for
// the size limit keeps those that a page still holding its pictures shows.
TEST(PackEpub, APictureSeveralPagesShowIsStoredOnce) {
    std::map<std::string, std::string> images;
    std::string shared;
    for (int i = 1; i <= 8; ++i) {
        const std::string src = "https://img.test/logo" + std::to_string(i) + ".png";
        // Height and colour change with i, so the eight logos are eight different pictures; the
        // largest value, 30 * 8 = 240, still fits in a byte.
        images[src] = qbtest::solidPng(40, 20 + i, static_cast<std::uint8_t>(30 * i), 60, 90);
        shared += "<p><img src=\"" + src + "\" alt=\"logo " + std::to_string(i) + "\"/></p>";
    }
    std::vector<qb::PackPage> pages;
    for (int p = 0; p < 12; ++p) {
        const std::string key = "p" + std::to_string(p);
        // The first page's own pictures hardly compress: it holds the most image bytes.
        const std::string own = p == 0 ? imgTags("own0-", 2) : imgTags("own" + std::to_string(p) + "-", 1);
        pages.push_back(donePage(key, "Page " + std::to_string(p), shared + own, key + ".xhtml"));
    }
    images["https://img.test/own0-1.png"] = qbtest::noisePng(480, 2400, 1);
    images["https://img.test/own0-2.png"] = qbtest::noisePng(480, 2400, 2);
    // The same bytes under eleven addresses. They are expected as eleven members, p1_01 to p11_01,
    // because sharing goes by address.
    for (int p = 1; p < 12; ++p)
        images["https://img.test/own" + std::to_string(p) + "-1.png"] = qbtest::solidPng(30, 30, 200, 10, 10);
    qb::Pack pack = webPack(pages);
    auto imageNames = [](const std::string& epub) {
        std::vector<std::string> names;
        for (const std::string& name : qbtest::zipNames(epub))
            if (name.rfind("EPUB/images/", 0) == 0) names.push_back(name.substr(12));
        return names;
    };
    std::vector<std::string> all;
    // The first page stores the eight logos and its own two pictures, p0_01 to p0_10, exactly its
    // limit of ten. The other eleven pages add one each, which makes 21. Their own picture is
    // number 01 although it is the ninth they show, since numbers go to newly stored pictures.
    for (int k = 1; k <= 10; ++k) all.push_back("p0_" + std::string(k < 10 ? "0" : "") + std::to_string(k) + ".jpg");
    for (int p = 1; p < 12; ++p) all.push_back("p" + std::to_string(p) + "_01.jpg");

    const qb::OutputFile whole = buildPackEpub(pack, {}, images, nullptr);
    EXPECT_EQ(imageNames(whole.data), all);
    EXPECT_EQ(whole.imageCount, 21);
    EXPECT_TRUE(whole.leftOutImages.empty());
    const std::string sixth = memberText(whole.data, "EPUB/articles/p5.xhtml");
    for (const char* href : {"../images/p0_01.jpg", "../images/p0_08.jpg", "../images/p5_01.jpg"})
        EXPECT_NE(sixth.find(std::string("src=\"") + href + "\""), std::string::npos) << href;
    const std::string opf = memberText(whole.data, "EPUB/package.opf");
    // The first and the last occurrence being the same means that the shared picture is listed
    // once in the manifest; a second item for one file would be an error.
    EXPECT_EQ(opf.find("img-p0_01"), opf.rfind("img-p0_01"));
    EXPECT_TRUE(qbtest::brokenBookLinks(whole.data).empty());

    // Three pictures a page: every page shows the first three logos, stored once.
    pack.limits.maxImagesPerArticle = 3;
    const qb::OutputFile three = buildPackEpub(pack, {}, images, nullptr);
    EXPECT_EQ(imageNames(three.data), (std::vector<std::string>{"p0_01.jpg", "p0_02.jpg", "p0_03.jpg"}));
    EXPECT_EQ(three.imageCount, 3);
    EXPECT_NE(memberText(three.data, "EPUB/articles/p11.xhtml").find("src=\"../images/p0_03.jpg\""), std::string::npos);

    // Over the limit the first page loses its pictures; the logos stay for the pages that show them.
    pack.limits.maxImagesPerArticle = 10;
    const double full = static_cast<double>(whole.data.size());
    const double own = static_cast<double>(qbtest::zipMember(whole.data, "EPUB/images/p0_09.jpg").size() +
                                           qbtest::zipMember(whole.data, "EPUB/images/p0_10.jpg").size());
    // Together these say that the book is too large as it stands and fits once the two noise
    // pictures are gone, so no second page has to lose its pictures.
    ASSERT_GT(full, 1048576.0);
    ASSERT_LT(full - own, 1048576.0);
    pack.limits.maxTotalEpubSizeMB = 1;
    const qb::OutputFile limited = buildPackEpub(pack, {}, images, nullptr);
    // Positions 8 and 9 are p0_09 and p0_10, the pictures no other page shows. The names after
    // them stay unchanged: dropping pictures must not renumber the rest.
    all.erase(all.begin() + 8, all.begin() + 10);
    EXPECT_EQ(imageNames(limited.data), all);
    EXPECT_EQ(limited.imageCount, 19);
    ASSERT_EQ(limited.leftOutImages.size(), 2u);
    EXPECT_EQ(limited.leftOutImages[0].source, "https://img.test/own0-1.png");
    EXPECT_EQ(limited.leftOutImages[1].reason, "Left out to keep the book under its size limit.");
    // The first page loses its logos too, although they are still stored and keep the names it
    // gave them, as the next check on p1 shows.
    EXPECT_EQ(memberText(limited.data, "EPUB/articles/p0.xhtml").find("<img"), std::string::npos);
    EXPECT_NE(memberText(limited.data, "EPUB/articles/p1.xhtml").find("src=\"../images/p0_01.jpg\""), std::string::npos);
    EXPECT_TRUE(qbtest::brokenBookLinks(limited.data).empty());
    // A plain return, not a skip, so the checks above still count as a pass where the validator is
    // not installed.
    if (!qbtest::epubcheckAvailable()) return;
    qbtest::EpubBatch books;
    books.add("shared.epub", whole.data);
    books.add("limited.epub", limited.data);
    for (const auto& [path, result] : books.check()) EXPECT_TRUE(result.ok) << path << "\n" << result.output;
}

// At most two decimals, with trailing zeros and a bare point removed: 26.004 rounds to 26.00 and
// is shown as "26", and 99.999 carries over to "100". 0.125 is exact in binary, a true tie, and
// has to go up to 0.13. A megabyte is 1048576 bytes, so 27262976 is exactly 26.
TEST(PackEpub, MegabytesText) {
    const struct {
        double bytes;
        std::string text;
    } cases[] = {{25.5 * 1048576, "25.5"}, {26.0 * 1048576, "26"},       {26.004 * 1048576, "26"},
                 {27262976, "26"},         {0, "0"},                      {1048576 * 0.125, "0.13"},
                 {1048576 * 10.1, "10.1"}, {1048576 * 99.999, "100"}};
    for (const auto& c : cases) EXPECT_EQ(megabytesText(c.bytes), c.text) << c.bytes;
}
