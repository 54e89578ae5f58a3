/*
 * Builds whole EPUB books in memory from small HTML bodies, then opens the zip and compares its
 * pages, navigation, metadata and pictures with expected text. Most tests take an article and
 * options from the helpers, change a few fields and read members back through the built result. A
 * fixed clock stands in for the time and identifier a book would otherwise take afresh, so exact
 * dates and whole files can be compared. The golden file test also pins the time zone before it
 * builds, because it compares every byte.
 */
#include "output/epub_article.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/output_text.h"
#include "output/doc_helpers.h"
#include "output/epub_bundle.h"
#include "support/book_clock.h"
#include "support/temp_dir.h"
#include "support/test_images.h"
#include "support/zip_reader.h"

using namespace qb::output;
using qb::Article;
using qb::BuildOptions;

namespace {

// The publication and capture dates differ by one day on purpose, so a test can tell which of them
// ended up in the output: 2024-03-05 is published, 2024-03-06 captured. The id is a well-formed
// UUID; the metadata test replaces it to reach the fallback.
Article articleWith(const std::string& body) {
    Article a;
    a.id = "3f2a9c10-aaaa-4bbb-8ccc-123456789abc";
    a.title = "Book Title";
    a.author = "Ann Author";
    a.siteName = "Example Site";
    a.publishedAt = "2024-03-05T10:00:00Z";
    a.capturedAt = "2024-03-06T10:00:00Z";
    a.sourceUrl = "https://example.org/story";
    a.language = "en";
    a.bodyHtml = body;
    a.wordCount = 100;
    return a;
}

// Cover and source note are off so that a page holds little beyond the body under test. All other
// options keep their defaults, and the picture test relies on two of them: images included and a
// width of 480.
BuildOptions plainOptions() {
    BuildOptions o;
    o.includeCover = false;
    o.includeSourceNote = false;
    return o;
}

struct Built {
    std::string epub;
    std::vector<std::string> names;
    // Takes a name relative to the OEBPS folder, while the entries in names carry the full path
    // with that folder in front.
    std::string member(const std::string& name) const { return qbtest::zipMember(epub, "OEBPS/" + name); }
    size_t chapters() const {
        size_t n = 0;
        // A reverse search limited to position 0 is a prefix test; its bool adds 1 for a match and
        // 0 otherwise.
        for (const auto& name : names) n += name.rfind("OEBPS/chapter-", 0) == 0;
        return n;
    }
};

// Passes no page counter, since these tests look only at the archive. The fixed clock makes two
// builds of the same input comparable.
Built build(const Article& a, const BuildOptions& o, const ImageBytes& images = {}) {
    Built b;
    b.epub = detail::buildEpubBytes(a, o, images, nullptr, qbtest::fixedBookClock());
    b.names = qbtest::zipNames(b.epub);
    return b;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

// A body splits only when at least two h1 or h2 headings stand at its top level. Whatever precedes
// the first of them becomes a chapter of its own only if it holds text or a picture, so an intro
// with two headings gives 3 chapters, while white space or an empty div before them gives 2.
TEST(EpubArticle, ChapterSplitting) {
    const struct {
        const char* what;
        std::string body;
        size_t chapters;
    } cases[] = {
        {"no h1 or h2", "<p>a</p><h3>x</h3><p>b</p>", 1},
        {"one h2", "<p>a</p><h2>A</h2><p>b</p>", 1},
        {"intro and two h2", "<p>intro</p><h2>A</h2><p>a</p><h2>B</h2><p>b</p>", 3},
        {"two h2 without intro", "<h2>A</h2><p>a</p><h2>B</h2><p>b</p>", 2},
        {"white space before", "  \n <h2>A</h2><p>a</p><h2>B</h2><p>b</p>", 2},
        {"empty div before", "<div><span></span></div><h2>A</h2><p>a</p><h1>B</h1><p>b</p>", 2},
        {"image before counts", "<p><img src=\"x.png\" alt=\"\"/></p><h2>A</h2><p>a</p><h2>B</h2>", 3},
        {"nested h2 does not split", "<div><h2>A</h2><p>a</p></div><div><h2>B</h2><p>b</p></div><p>c</p>", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(build(articleWith(c.body), plainOptions()).chapters(), c.chapters) << c.what;
}

// When one chapter per heading plus the intro would pass the bound, only every n-th heading opens
// a chapter. With 20 times the bound in headings, a step of 20 would give exactly the bound and
// the intro one more, so the step must be 21. The first heading opens a chapter too, which
// together with the intro accounts for the 2 added to the rounded-down quotient.
TEST(EpubArticle, ManyHeadingsMakeAtMostTheBoundOfChaptersAndStayInTheNavigation) {
    const struct {
        size_t headings;
        bool intro;
        size_t chapters;
    } cases[] = {
        {detail::kMaxChapters - 1, true, detail::kMaxChapters},
        {detail::kMaxChapters - 1, false, detail::kMaxChapters - 1},
        {detail::kMaxChapters, true, detail::kMaxChapters / 2 + 1},      // every second heading opens one
        {detail::kMaxChapters * 20, true, 20 * detail::kMaxChapters / 21 + 2},  // every 21st
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headings);
        std::string body = c.intro ? "<p>intro</p>" : "";
        for (size_t i = 1; i <= c.headings; ++i) body += "<h2 id=\"h" + std::to_string(i) + "\">H</h2><p>t</p>";
        const Built b = build(articleWith(body), plainOptions());
        EXPECT_EQ(b.chapters(), c.chapters);
        const std::string nav = b.member("nav.xhtml");
        // Headings that no longer open a chapter must still be reachable, so the navigation is
        // counted against the headings and not against the chapters.
        EXPECT_EQ(count(nav, ">H</a>"), c.headings) << "every heading keeps its entry";
        const std::string last = "h" + std::to_string(c.headings);
        // The last heading has to sit in the last chapter even when it did not open it; this
        // catches content lost from the end of a merged group.
        EXPECT_TRUE(has(b.member("chapter-" + qb::zeroPad(static_cast<int>(c.chapters), 3) + ".xhtml"), "id=\"" + last + "\""));
    }
}

TEST(EpubArticle, NavigationOfOneChapterBook) {
    const Built b = build(articleWith("<h1 id=\"top\">Top</h1><p>x</p><h3 id=\"h3\">Three</h3><h5 id=\"h5\">Five</h5>"
                                      "<h4 id=\"e\">  </h4>"),
                          plainOptions());
    const std::string nav = b.member("nav.xhtml");
    EXPECT_TRUE(has(nav, "<ol><li><a href=\"chapter-001.xhtml\">Book Title</a><ol>"
                         "<li><a href=\"chapter-001.xhtml#top\">Top</a><ol>"
                         "<li><a href=\"chapter-001.xhtml#h3\">Three</a><ol>"
                         "<li><a href=\"chapter-001.xhtml#e\">Section</a></li></ol></li></ol></li></ol></li></ol>"))
        << nav;
    EXPECT_FALSE(has(nav, "Five"));
}

TEST(EpubArticle, NavigationOfMultiChapterBook) {
    const Built b = build(articleWith("<p>intro</p><h2 id=\"a\">A</h2><p>a</p><h3 id=\"a1\">A one</h3>"
                                      "<h2 id=\"b\"> </h2><p>b</p>"),
                          plainOptions());
    const std::string nav = b.member("nav.xhtml");
    // A heading that opens a chapter is linked by file name alone, while the h3 inside it needs
    // its fragment. The intro chapter has no heading and goes by the book's title.
    EXPECT_TRUE(has(nav, "<ol><li><a href=\"chapter-001.xhtml\">Book Title</a></li>"
                         "<li><a href=\"chapter-002.xhtml\">A</a><ol><li><a href=\"chapter-002.xhtml#a1\">A one</a>"
                         "</li></ol></li><li><a href=\"chapter-003.xhtml\">Section</a></li></ol>"))
        << nav;
    // The chapter with an empty heading is titled after the book.
    EXPECT_TRUE(has(b.member("chapter-003.xhtml"), "<title>Book Title</title>"));
    EXPECT_TRUE(has(b.member("chapter-002.xhtml"), "<title>A</title>"));
}

// Splitting moves targets into different files, so a bare fragment survives only when its target
// is in the same chapter; otherwise the chapter's file name goes in front. A fragment with no
// target and a script address lose their link.
TEST(EpubArticle, LinksFollowTheirTargetsAcrossChapters) {
    const Built b = build(articleWith("<h2 id=\"a\">A</h2><p id=\"x\">x <a href=\"#x\">same</a> "
                                      "<a href=\"#y\">other</a> <a href=\"#gone\">gone</a> "
                                      "<a href=\"https://example.org/\">web</a> "
                                      "<a href=\"https://example.org/50%-off/[a]\">odd</a> "
                                      "<a href=\"javascript:alert(1)\">js</a></p>"
                                      "<h2 id=\"b\">B</h2><p id=\"y\">y <a href=\"#x\">back</a></p>"),
                          plainOptions());
    const std::string one = b.member("chapter-001.xhtml"), two = b.member("chapter-002.xhtml");
    EXPECT_TRUE(has(one, "<a href=\"#x\">same</a>")) << one;
    EXPECT_TRUE(has(one, "<a href=\"chapter-002.xhtml#y\">other</a>")) << one;
    EXPECT_TRUE(has(one, "<a href=\"https://example.org/\">web</a>")) << one;
    // The percent sign is followed by "-o", which is not a pair of hex digits, so it is escaped
    // itself as %25. The square brackets become %5B and %5D.
    EXPECT_TRUE(has(one, "<a href=\"https://example.org/50%25-off/%5Ba%5D\">odd</a>")) << one;
    EXPECT_FALSE(has(one, "gone</a>"));
    EXPECT_FALSE(has(one, "javascript"));
    EXPECT_TRUE(has(two, "<a href=\"chapter-001.xhtml#x\">back</a>")) << two;
}

TEST(EpubArticle, ImagesAreEncodedOncePerSourceAndNumberedWithoutGaps) {
    // One source appears three times, once with spaces around its address, and must still be
    // encoded once. The broken and the missing picture come before the GIF, so a number spent on
    // either would show as a gap.
    const std::string body =
        "<p><img src=\"https://example.org/a.png\" alt=\"A\"/><img src=\"https://example.org/broken.png\" alt=\"Broken\"/>"
        "<img src=\"https://example.org/missing.png\" alt=\"\"/><img src=\" https://example.org/a.png \" alt=\"A2\"/></p>"
        "<p><img src=\"https://example.org/a.png\" alt=\"A3\"/><img src=\"https://example.org/b.gif\" alt=\"B\"/></p>";
    // There are no bytes at all for missing.png, which is a different case from broken.png, whose
    // bytes exist but do not decode.
    const ImageBytes images = {
        {"https://example.org/a.png", qbtest::solidPng(800, 400, 200, 10, 10)},
        {"https://example.org/broken.png", "not a picture"},
        {"https://example.org/b.gif", qbtest::makeGif(4, 4, {0xFFFFFF}, std::vector<std::uint8_t>(16, 0))},
    };
    BuildOptions o = plainOptions();
    const Built b = build(articleWith(body), o, images);
    std::vector<std::string> imageNames;
    for (const auto& n : b.names)
        if (n.rfind("OEBPS/images/", 0) == 0) imageNames.push_back(n);
    EXPECT_EQ(imageNames, (std::vector<std::string>{"OEBPS/images/img-001.jpg", "OEBPS/images/img-002.jpg"}));
    const auto first = qbtest::decodeImage(b.member("images/img-001.jpg"));
    // The 800 x 400 source is reduced to a width of 480, and 400 * 480 / 800 gives the height of
    // 240.
    EXPECT_EQ(first.width, 480);
    EXPECT_EQ(first.height, 240);
    const std::string page = b.member("chapter-001.xhtml");
    EXPECT_EQ(count(page, "src=\"images/img-001.jpg\""), 3u) << page;
    EXPECT_EQ(count(page, "src=\"images/img-002.jpg\""), 1u) << page;
    EXPECT_TRUE(has(page, "Broken")) << "alt text stands in for a picture that did not encode";
    EXPECT_TRUE(has(b.member("content.opf"), "<item id=\"img-002\" href=\"images/img-002.jpg\" media-type=\"image/jpeg\"/>"));

    // With images switched off the archive must hold no picture files and the page no img tags,
    // but the alt text still stands in their place.
    o.includeImages = false;
    const Built none = build(articleWith(body), o, images);
    for (const auto& n : none.names) EXPECT_EQ(n.find("images/"), std::string::npos) << n;
    const std::string plain = none.member("chapter-001.xhtml");
    EXPECT_FALSE(has(plain, "<img"));
    EXPECT_TRUE(has(plain, "A3"));
}

// No count of pixels bounds an article's pictures: six that claim 60 million pixels each are all
// decoded (and found damaged), in one article as in a bundle's.
TEST(EpubArticle, AnArticlesPicturesAreNotBoundByACountOfPixels) {
    ImageBytes images;
    std::vector<Article> articles;
    std::vector<std::string> sources;
    // Three articles with two pictures each. Every source address is distinct, so no picture is
    // shared, and sources records them in document order for the comparison below.
    for (int k = 0; k < 3; ++k) {
        std::string body;
        for (int i = 0; i < 2; ++i) {
            const std::string src = "https://example.org/claim" + std::to_string(k) + std::to_string(i) + ".png";
            images[src] = qbtest::pngHeaderOnly(10000, 6000);
            sources.push_back(src);
            body += "<p><img src=\"" + src + "\" alt=\"\"/></p>";
        }
        articles.push_back(articleWith(body));
    }
    // Joining the bodies puts all six pictures, 360 million claimed pixels, into a single article;
    // the bundle gets the same six spread over three.
    std::string whole;
    for (const Article& a : articles) whole += a.bodyHtml;
    const qb::OutputFile article = buildEpub(articleWith(whole), plainOptions(), images, qbtest::fixedBookClock());
    const qb::OutputFile bundle =
        buildBundleEpub(articles, "Claims", "", plainOptions(), images, qbtest::fixedBookClock());
    for (const qb::OutputFile* file : {&article, &bundle}) {
        SCOPED_TRACE(file == &article ? "article" : "bundle");
        // All six must be reported, in document order and as damaged. A limit on total pixels
        // would show here as a different reason for the later ones.
        ASSERT_EQ(file->leftOutImages.size(), sources.size());
        for (std::size_t i = 0; i < sources.size(); ++i) {
            EXPECT_EQ(file->leftOutImages[i].source, sources[i]);
            EXPECT_EQ(file->leftOutImages[i].reason, "The picture is damaged or cut short.") << sources[i];
        }
    }
}

TEST(EpubArticle, CoverTitleBlockAndSourceNote) {
    const std::string body = "<h2>A</h2><p>a</p><h2>B</h2><p>b</p>";
    BuildOptions o = plainOptions();
    const Built plain = build(articleWith(body), o);
    EXPECT_TRUE(has(plain.member("chapter-001.xhtml"), "<h1 class=\"title\">Book Title</h1>"));
    // The bytes C2 B7 are the UTF-8 middle dot that separates the parts of the byline. The date is
    // the day of publication, not of capture.
    EXPECT_TRUE(has(plain.member("chapter-001.xhtml"),
                    "<p class=\"byline\">Ann Author \xC2\xB7 Example Site \xC2\xB7 2024-03-05</p>"));
    EXPECT_FALSE(has(plain.member("chapter-002.xhtml"), "source-note"));
    EXPECT_EQ(std::count(plain.names.begin(), plain.names.end(), "OEBPS/cover.xhtml"), 0);

    // A cover takes over the title and byline, so the first chapter must not repeat them. The
    // source note belongs at the end of the book, hence in chapter 2 of 2 and not in chapter 1.
    o.includeCover = true;
    o.includeSourceNote = true;
    const Built covered = build(articleWith(body), o);
    EXPECT_FALSE(has(covered.member("chapter-001.xhtml"), "class=\"title\""));
    EXPECT_FALSE(has(covered.member("chapter-001.xhtml"), "byline"));
    EXPECT_TRUE(has(covered.member("cover.xhtml"), "<h1 class=\"title\">Book Title</h1>"));
    EXPECT_TRUE(has(covered.member("cover.xhtml"), "Author: </b>Ann Author"));
    EXPECT_TRUE(has(covered.member("nav.xhtml"), "<ol><li><a href=\"cover.xhtml\">Title page</a></li>"));
    EXPECT_FALSE(has(covered.member("chapter-001.xhtml"), "source-note"));
    EXPECT_TRUE(has(covered.member("chapter-002.xhtml"),
                    "Source: https://example.org/story, captured 2024-03-06, generated by QuillbeamVoduzi."));
}

TEST(EpubArticle, MetadataFallbacks) {
    // Each field is spoiled in its own way: a blank title, no publication date, an id that is no
    // UUID, and tags and an excerpt with stray spaces.
    Article a = articleWith("<p>x</p>");
    a.title = "  ";
    a.publishedAt = "";
    a.id = "not-a-uuid";
    a.tags = {" Science ", "", "science"};
    a.excerpt = "An  excerpt";
    std::string opf = build(a, plainOptions()).member("content.opf");
    EXPECT_TRUE(has(opf, "<dc:title>Untitled</dc:title>"));
    // Without a publication date the capture date is used; once that is cleared too, further down,
    // the date comes from the clock as 2023-11-14.
    EXPECT_TRUE(has(opf, "<dc:date>2024-03-06</dc:date>"));
    EXPECT_TRUE(has(opf, "<dc:identifier id=\"bookid\">urn:uuid:0a1b2c3d-0000-4000-8000-00000000abcd</dc:identifier>"));
    // Tags are trimmed and empty ones dropped, but two that differ only in case both stay.
    EXPECT_TRUE(has(opf, "<dc:subject>Science</dc:subject>\n    <dc:subject>science</dc:subject>\n"));
    EXPECT_TRUE(has(opf, "<dc:description>An excerpt</dc:description>"));
    EXPECT_TRUE(has(opf, "<dc:publisher>Example Site</dc:publisher>"));
    a.capturedAt = "";
    BuildOptions o = plainOptions();
    o.includeSourceNote = true;
    const Built b = build(a, o);
    EXPECT_TRUE(has(b.member("content.opf"), "<dc:date>2023-11-14</dc:date>"));
    EXPECT_TRUE(has(b.member("chapter-001.xhtml"), "captured 2023-11-14"));
}

TEST(EpubArticle, EmptyBodyStillHasAPage) {
    BuildOptions o = plainOptions();
    // With the cover on, no title block is put into the chapter, so its body would be completely
    // empty without the placeholder paragraph.
    o.includeCover = true;
    const Built b = build(articleWith(""), o);
    ASSERT_EQ(b.chapters(), 1u);
    EXPECT_TRUE(has(b.member("chapter-001.xhtml"), "<body><p/></body>")) << b.member("chapter-001.xhtml");
}

TEST(EpubArticle, OutputFileAndPages) {
    Article a = articleWith("<p>x</p>");
    // The colon and the question mark must not reach the file name, though the title itself may
    // contain them.
    a.title = "My: Article?";
    const qb::OutputFile f = buildEpub(a, plainOptions(), {}, qbtest::fixedBookClock());
    EXPECT_EQ(f.fileName, "My Article.epub");
    EXPECT_EQ(f.mimeType, "application/epub+zip");
    EXPECT_EQ(f.format, qb::OutputFormat::epub);
    EXPECT_GE(f.pages, 1);
    std::int32_t pages = 0;
    detail::buildEpubBytes(a, plainOptions(), {}, &pages, qbtest::fixedBookClock());
    EXPECT_EQ(f.pages, pages);
    // Same article, options and clock must give the same bytes, which the golden file test depends
    // on as well.
    EXPECT_EQ(f.data, detail::buildEpubBytes(a, plainOptions(), {}, nullptr, qbtest::fixedBookClock()));
}

TEST(EpubArticle, HelperFunctions) {
    // buildTree: equal levels are siblings, a jump of several levels nests one step.
    const auto tree = buildTree({{1, "a", "a"}, {4, "b", "b"}, {2, "c", "c"}, {2, "d", "d"}, {1, "e", "e"}, {0, "f", "f"}});
    ASSERT_EQ(tree.size(), 3u);
    ASSERT_EQ(tree[0].children.size(), 3u);
    EXPECT_EQ(tree[0].children[0].title, "b");
    EXPECT_EQ(tree[0].children[2].title, "d");
    EXPECT_EQ(tree[1].title, "e");
    EXPECT_EQ(tree[2].title, "f");
    EXPECT_TRUE(buildTree({}).empty());

    // makeCopyContext
    const std::map<std::string, std::string> hrefs = {{"a.png", "images/img-001.jpg"}};
    const std::map<std::string, std::string> ids = {{"x", "chapter-001.xhtml"}, {"y", "chapter-002.xhtml"}};
    // The context is made for chapter 1, so x resolves to a bare fragment and y to the other file.
    // An empty optional means the link or picture is not to be written.
    const auto ctx = makeCopyContext(hrefs, ids, "chapter-001.xhtml", true);
    EXPECT_EQ(ctx.image("a.png", ""), std::optional<std::string>("images/img-001.jpg"));
    EXPECT_EQ(ctx.image("b.png", "alt"), std::nullopt);
    EXPECT_EQ(ctx.link("#x"), std::optional<std::string>("#x"));
    EXPECT_EQ(ctx.link("#y"), std::optional<std::string>("chapter-002.xhtml#y"));
    EXPECT_EQ(ctx.link("#z"), std::nullopt);
    EXPECT_EQ(ctx.link("javascript:x()"), std::nullopt);
    EXPECT_EQ(ctx.link("https://example.org/"), std::optional<std::string>("https://example.org/"));
    // The last argument overrides the map: even a picture with a known file is refused when images
    // are off.
    EXPECT_EQ(makeCopyContext(hrefs, ids, "chapter-001.xhtml", false).image("a.png", ""), std::nullopt);
}

namespace {
// The macro must expand to a string literal, since the path is formed by joining adjacent
// literals.
const char* const kGolden = QB_SOURCE_DIR "/tests/output/golden/quillbeam-test.epub";
}

TEST(EpubArticle, TestBookMatchesTheGoldenFile) {
    // Local time must not vary with the machine, or bytes that depend on it could differ from the
    // golden file. The C library rereads the variable on tzset, and the setting lasts for the rest
    // of the process.
    setenv("TZ", "UTC", 1);
    tzset();
    const qb::OutputFile f = makeTestEpub(qbtest::fixedBookClock());
    EXPECT_EQ(f.fileName, "quillbeam-test.epub");
    EXPECT_EQ(f.mimeType, "application/epub+zip");
    EXPECT_EQ(f.pages, 1);
    const std::string chapter = qbtest::zipMember(f.data, "OEBPS/chapter-001.xhtml");
    EXPECT_TRUE(has(chapter, "<p class=\"byline\">QuillbeamVoduzi</p>"));
    EXPECT_TRUE(has(chapter, "You can delete this file now.</p>"));
    EXPECT_EQ(qbtest::zipNames(f.data).size(), 7u);
    // An empty variable counts as unset. An update writes the file before the comparison, so that
    // run compares the book with itself and passes; the new file has to be inspected by hand.
    if (const char* update = std::getenv("QB_UPDATE_GOLDEN"); update && *update) qbtest::writeAll(kGolden, f.data);
    ASSERT_TRUE(std::filesystem::exists(kGolden)) << "run once with QB_UPDATE_GOLDEN=1";
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binary archives.
    EXPECT_TRUE(qbtest::readAll(kGolden) == f.data) << "the test book changed; inspect it and update the golden file";
    // The default clock gives a fresh identifier.
    EXPECT_NE(qbtest::zipMember(makeTestEpub().data, "OEBPS/content.opf"),
              qbtest::zipMember(makeTestEpub().data, "OEBPS/content.opf"));
}
