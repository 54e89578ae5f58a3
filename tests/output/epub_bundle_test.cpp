/*
 * Builds EPUB bundles out of small hand-made articles and compares the markup inside the resulting
 * zip with exact fragments. Articles and options go into buildBundleEpub, then single members are
 * unpacked from the returned bytes and searched as plain text. Nearly all builds use a fixed
 * clock, because dates and the book identifier would otherwise change from run to run. Pictures
 * are supplied either as a map from address to bytes or through a callback that is asked for one
 * article at a time.
 */
#include "output/epub_bundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "output/reading_estimate.h"
#include "support/book_clock.h"
#include "support/epubcheck.h"
#include "support/test_images.h"
#include "support/zip_reader.h"

using namespace qb::output;
using qb::Article;
using qb::BuildOptions;

namespace {

// The language stays unset so that a test can choose it, and the word count is 50 whatever the
// body holds, so it doesn't follow the text.
Article article(const std::string& title, const std::string& body, const std::string& source = "",
                std::vector<std::string> tags = {}) {
    Article a;
    a.title = title;
    a.bodyHtml = body;
    a.sourceUrl = source;
    a.tags = std::move(tags);
    a.capturedAt = "2024-01-02T00:00:00Z";
    a.wordCount = 50;
    return a;
}

// Everything not set here, such as the style and whether images are included, keeps the default of
// BuildOptions.
BuildOptions options(bool cover, bool sourceNote = false) {
    BuildOptions o;
    o.includeCover = cover;
    o.includeSourceNote = sourceNote;
    return o;
}

// The prefix means only members under OEBPS can be read this way; mimetype and
// META-INF/container.xml are out of its reach.
std::string member(const qb::OutputFile& f, const std::string& name) { return qbtest::zipMember(f.data, "OEBPS/" + name); }
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(BundleEpub, EmptyBundle) {
    // A title of two spaces counts as no title and becomes "Articles" in the file name, heading
    // and navigation. With no articles there is still one chapter and one page, so the book can be
    // opened.
    const auto f = buildBundleEpub({}, "  ", "", options(false), {}, qbtest::fixedBookClock());
    EXPECT_EQ(f.fileName, "Articles.epub");
    EXPECT_EQ(f.pages, 1);
    EXPECT_EQ(f.mimeType, "application/epub+zip");
    const std::string chapter = member(f, "chapter-001.xhtml");
    EXPECT_TRUE(has(chapter, "<h1 class=\"title\">Articles</h1><p>This bundle has no articles.</p>")) << chapter;
    EXPECT_TRUE(has(member(f, "content.opf"), "xml:lang=\"en\""));
    EXPECT_TRUE(has(member(f, "nav.xhtml"), "<ol><li><a href=\"chapter-001.xhtml\">Articles</a></li></ol>"));

    // The title page of an empty bundle shows a count of 0 but no list at all, since an empty ol
    // is not valid, and no author line when the author is empty.
    const auto covered = buildBundleEpub({}, "Mine", "", options(true), {}, qbtest::fixedBookClock());
    const std::string cover = member(covered, "cover.xhtml");
    EXPECT_TRUE(has(cover, "Articles: </b>0")) << cover;
    EXPECT_TRUE(has(cover, "Created: </b>2023-11-14"));
    EXPECT_FALSE(has(cover, "<ol>"));
    EXPECT_FALSE(has(cover, "Author"));
}

TEST(BundleEpub, ChaptersNavigationAndTitlePage) {
    // The headings cover three cases: an h2 with an id keeps it as link target, an h5 is too deep
    // for the navigation, and the two h2 without ids receive sec-1 and sec-2. The blank third
    // title is replaced by its position, "Article 3".
    const std::vector<Article> list = {
        article("First", "<p>one</p><h2 id=\"a\">Alpha</h2><p>x</p><h5 id=\"deep\">Deep</h5>"),
        article("Second", "<h2>B</h2><h2>C</h2>"),
        article(" ", "<p>three</p>"),
    };
    // Outer spaces are trimmed and inner runs collapse to one, so " My  Bundle " gives "My Bundle"
    // and " Ed " gives "Ed".
    const auto f = buildBundleEpub(list, " My  Bundle ", " Ed ", options(true), {}, qbtest::fixedBookClock());
    EXPECT_EQ(f.fileName, "My Bundle.epub");
    const auto names = qbtest::zipNames(f.data);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](auto& n) { return n.rfind("OEBPS/chapter-", 0) == 0; }), 3);
    const std::string nav = member(f, "nav.xhtml");
    // Matching one long string checks order and nesting too: the title page comes first, and a
    // chapter has an inner list only when it has headings to show.
    EXPECT_TRUE(has(nav, "<ol><li><a href=\"cover.xhtml\">Title page</a></li>"
                         "<li><a href=\"chapter-001.xhtml\">First</a><ol><li><a href=\"chapter-001.xhtml#a\">Alpha</a>"
                         "</li></ol></li><li><a href=\"chapter-002.xhtml\">Second</a><ol>"
                         "<li><a href=\"chapter-002.xhtml#sec-1\">B</a></li>"
                         "<li><a href=\"chapter-002.xhtml#sec-2\">C</a></li></ol></li>"
                         "<li><a href=\"chapter-003.xhtml\">Article 3</a></li></ol>"))
        << nav;
    const std::string cover = member(f, "cover.xhtml");
    EXPECT_TRUE(has(cover, "<h1 class=\"title\">My Bundle</h1>"));
    EXPECT_TRUE(has(cover, "Author: </b>Ed</p>"));
    EXPECT_TRUE(has(cover, "Articles: </b>3</p>"));
    EXPECT_TRUE(has(cover, "<ol><li>First</li><li>Second</li><li>Article 3</li></ol>")) << cover;
    // Every chapter opens with its own title block, with or without a title page.
    EXPECT_TRUE(has(member(f, "chapter-003.xhtml"), "<h1 class=\"title\">Article 3</h1>"));
    const std::string opf = member(f, "content.opf");
    EXPECT_TRUE(has(opf, "<dc:creator id=\"creator\">Ed</dc:creator>"));
    // The book's date comes from the clock, not from the articles, which were captured on
    // 2024-01-02.
    EXPECT_TRUE(has(opf, "<dc:date>2023-11-14</dc:date>"));
    EXPECT_TRUE(has(opf, "urn:uuid:0a1b2c3d-0000-4000-8000-00000000abcd"));
    EXPECT_FALSE(has(opf, "dc:description"));
    EXPECT_FALSE(has(opf, "dc:publisher"));

    // An author of spaces only counts as absent and must leave no element in either the package or
    // the NCX. Without a title page the navigation starts directly with the first chapter.
    const auto plain = buildBundleEpub(list, "", "  ", options(false), {}, qbtest::fixedBookClock());
    EXPECT_TRUE(has(member(plain, "nav.xhtml"), "<ol><li><a href=\"chapter-001.xhtml\">First</a>"));
    EXPECT_FALSE(has(member(plain, "content.opf"), "dc:creator"));
    EXPECT_FALSE(has(member(plain, "toc.ncx"), "docAuthor"));
}

TEST(BundleEpub, SourcesSubjectsAndLanguage) {
    // Repeats across articles are dropped and first-seen order is kept. Tags are trimmed before
    // comparing but case matters, so "Science" and " science " stay two subjects while the tag of
    // B adds nothing.
    std::vector<Article> list = {
        article("A", "<p>a</p>", "https://example.org/same", {"Science", " science "}),
        article("B", "<p>b</p>", "https://example.org/same", {"Science"}),
        article("C", "<p>c</p>", "https://example.org/other"),
    };
    // The first article's language becomes that of the package and navigation; each chapter with a
    // language of its own keeps it, as chapter 2 does with "fr".
    list[0].language = "de";
    list[1].language = "fr";
    const auto f = buildBundleEpub(list, "T", "", options(false), {}, qbtest::fixedBookClock());
    const std::string opf = member(f, "content.opf");
    EXPECT_TRUE(has(opf, "<dc:source>https://example.org/same</dc:source>\n"
                         "    <dc:source>https://example.org/other</dc:source>\n"));
    // The trailing "<meta" proves that the list ends after the second subject.
    EXPECT_TRUE(has(opf, "<dc:subject>Science</dc:subject>\n    <dc:subject>science</dc:subject>\n    <meta"));
    EXPECT_TRUE(has(opf, "xml:lang=\"de\""));
    EXPECT_TRUE(has(member(f, "nav.xhtml"), "lang=\"de\""));
    EXPECT_TRUE(has(member(f, "chapter-002.xhtml"), "lang=\"fr\""));
}

TEST(BundleEpub, ImagesLinksSourceNotesAndPages) {
    const std::string png = qbtest::solidPng(10, 10, 1, 2, 3);
    // "#theirs" points to an id that exists only in the other article. Within chapter 1 it would
    // lead nowhere, so that link must be gone while "#own" stays.
    const std::vector<Article> list = {
        article("A", "<p id=\"own\">a <a href=\"#own\">self</a> <a href=\"#theirs\">theirs</a>"
                     "<img src=\"https://i.example/shared.png\" alt=\"S\"/></p>"),
        article("B", "<p id=\"theirs\"><img src=\"https://i.example/x.png\" alt=\"X\"/>"
                     "<img src=\"https://i.example/shared.png\" alt=\"S\"/></p>"),
    };
    // Both addresses have the same bytes and still give two files: pictures are matched by
    // address, not by content.
    const ImageBytes images = {{"https://i.example/shared.png", png}, {"https://i.example/x.png", png}};
    const auto f = buildBundleEpub(list, "T", "", options(false, true), images, qbtest::fixedBookClock());
    const auto names = qbtest::zipNames(f.data);
    // The picture both articles show is stored once, under the first one's name.
    const std::vector<std::string> want = {"OEBPS/images/img-a01-001.jpg", "OEBPS/images/img-a02-001.jpg"};
    // Images are the last members of the archive, so the final two names are the ones to compare.
    EXPECT_TRUE(std::equal(want.begin(), want.end(), names.end() - 2));
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return has(n, "images/"); }), 2);
    EXPECT_EQ(f.imageCount, 2);
    const std::string one = member(f, "chapter-001.xhtml"), two = member(f, "chapter-002.xhtml");
    EXPECT_TRUE(has(one, "<a href=\"#own\">self</a>"));
    EXPECT_FALSE(has(one, "theirs</a>"));
    EXPECT_TRUE(has(two, "src=\"images/img-a02-001.jpg\""));
    EXPECT_TRUE(has(two, "src=\"images/img-a01-001.jpg\""));
    EXPECT_TRUE(has(one, "source-note"));
    EXPECT_TRUE(has(two, "source-note"));

    std::int32_t sum = 0;
    // The page count adds up whole pages per article, with a minimum of 1 for the whole bundle.
    for (const auto& a : list) sum += readingEstimate(a, options(false).style).pages;
    EXPECT_EQ(f.pages, std::max(1, sum));

    // A new identifier on every call with the system clock.
    EXPECT_NE(member(buildBundleEpub(list, "T", "", options(false), {}), "content.opf"),
              member(buildBundleEpub(list, "T", "", options(false), {}), "content.opf"));
}

// Each article's image bytes are asked for when its chapter is made and let go before the next
// article's, so one article's bytes are held at a time. A picture an earlier article stored is
// shown again without bytes of its own; with images off nothing is asked for.
TEST(BundleEpub, ArticleImagesAreReadOneArticleAtATime) {
    const std::string png = qbtest::solidPng(10, 10, 1, 2, 3);
    const std::string shared = "https://i.example/shared.png";
    auto own = [](std::size_t k) { return "https://i.example/own" + std::to_string(k) + ".png"; };
    std::vector<Article> list;
    for (std::size_t k = 0; k < 3; ++k)
        list.push_back(article("A" + std::to_string(k), "<p><img src=\"" + shared + "\" alt=\"S\"/><img src=\"" + own(k) +
                                                             "\" alt=\"O\"/></p>"));
    // Weak pointers record what was handed out without keeping it alive; shared ones would make
    // the expiry check below fail every time.
    std::vector<std::weak_ptr<const ImageBytes>> given;
    std::vector<std::size_t> asked;
    const ArticleImages imagesOf([&](std::size_t k) {
        asked.push_back(k);
        // When article k is asked for, the builder must already have dropped the bytes of all
        // earlier articles. For k = 0 there is nothing to check.
        for (const auto& earlier : given) EXPECT_TRUE(earlier.expired()) << "article " << k;
        ImageBytes bytes = {{own(k), png}};
        if (k < 2) bytes[shared] = png;  // the third article has no bytes of the shared picture
        auto held = std::make_shared<const ImageBytes>(std::move(bytes));
        given.push_back(held);
        return held;
    });
    BuildOptions o = options(false);
    const auto f = buildBundleEpub(list, "T", "", o, imagesOf, qbtest::fixedBookClock());
    EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1, 2}));
    std::vector<std::string> images;
    for (const std::string& name : qbtest::zipNames(f.data))
        if (has(name, "images/")) images.push_back(name);
    // Six img tags give four files. Article 1 stores the shared picture as 001 and its own as 002;
    // in articles 2 and 3 the shared one takes no number, so their own picture is 001.
    EXPECT_EQ(images, (std::vector<std::string>{"OEBPS/images/img-a01-001.jpg", "OEBPS/images/img-a01-002.jpg",
                                                "OEBPS/images/img-a02-001.jpg", "OEBPS/images/img-a03-001.jpg"}));
    EXPECT_EQ(f.imageCount, 4);
    // The shared picture has no bytes in the third article, yet it doesn't count as left out,
    // because chapter 3 can point to the copy from article 1.
    EXPECT_TRUE(f.leftOutImages.empty());
    const std::string third = member(f, "chapter-003.xhtml");
    EXPECT_TRUE(has(third, "src=\"images/img-a01-001.jpg\"")) << third;
    EXPECT_TRUE(has(third, "src=\"images/img-a03-001.jpg\"")) << third;
    if (qbtest::epubcheckAvailable()) {
        qbtest::EpubBatch books;
        books.add("bundle.epub", f.data);
        for (const auto& [path, result] : books.check()) EXPECT_TRUE(result.ok) << path << "\n" << result.output;
    }

    // The callback keeps appending to this list, so it is emptied to see the second build alone.
    asked.clear();
    o.includeImages = false;
    buildBundleEpub(list, "T", "", o, imagesOf, qbtest::fixedBookClock());
    EXPECT_TRUE(asked.empty());
}
