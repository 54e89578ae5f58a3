// Every kind of book the program writes, checked by the real EPUB validator in one batch.
#include <gtest/gtest.h>

#include "output/epub_article.h"
#include "output/epub_bundle.h"
#include "support/epubcheck.h"
#include "support/test_images.h"

using namespace qb::output;
using qb::Article;
using qb::BuildOptions;
using qb::TableHandling;

namespace {

// A body with what real pages hold: headings at several levels, in-page and outside links,
// images (one that will not decode, one missing), a figure, lists, a definition list,
// a table with a caption (and a cell of blocks, line breaks and a nested table), code, quotes and
// non-ASCII text.
const char* const kRichBody = R"(<p id="intro">Intro with <a href="#details">a link down</a>, <a href="https://example.org/x?a=1&amp;b=2">one out</a>
and <a href="mailto:someone@example.org">mail</a>, <a href="https://example.org/50%-off/[draft]?q=100%">odd</a>. Ünïcödé — 東京 — עברית.</p>
<figure id="fig"><img src="https://img.example/a.png" alt="A red picture"/><figcaption>A caption</figcaption></figure>
<h2 id="first">First part</h2>
<p>Text <em>emphasis</em> <strong>strong</strong> <code>code()</code> <sup>1</sup>.</p>
<ul><li>one</li><li>two <a href="#fig">see figure</a></li></ul>
<h3 id="details">Details</h3>
<table><caption>Numbers</caption><thead><tr><th>Name</th><th>Value</th></tr></thead>
<tbody><tr><td>a</td><td><img src="https://img.example/b.gif" alt="B"/></td></tr><tr><td colspan="2">wide</td></tr>
<tr><td>lines</td><td><p>p1</p><ul><li>i1</li></ul>x<br/>y<table><tr><td>n1</td><td>n2</td></tr></table></td></tr></tbody></table>
<dl><dt>Term</dt><dd>Definition</dd></dl>
<h2 id="second">Second part</h2>
<blockquote><p>Quoted <a href="#intro">back to the start</a></p></blockquote>
<pre>line 1
line 2 &lt;tag&gt;</pre>
<p><img src="https://img.example/broken.png" alt="Broken picture"/><img src="https://img.example/missing.png" alt=""/></p>
<h4 id="deep">Deep heading</h4><h5>Too deep</h5><ol><li>last</li></ol>)";

// The title, source address and second tag contain & or angle brackets, so the metadata needs
// escaping as much as the body does. The language has a region part.
Article richArticle() {
    Article a;
    a.id = "3f2a9c10-aaaa-4bbb-8ccc-123456789abc";
    a.title = "A rich article: tables & <images>";
    a.author = "Ann Author";
    a.siteName = "Example";
    a.publishedAt = "2024-03-05T10:00:00Z";
    a.capturedAt = "2024-03-06T10:00:00Z";
    a.sourceUrl = "https://example.org/story?x=1&y=2";
    a.excerpt = "About things";
    a.language = "en-GB";
    a.tags = {"Science", "Art & Craft"};
    a.bodyHtml = kRichBody;
    a.wordCount = 120;
    return a;
}

// The keys must equal the src values in the body exactly. missing.png has no entry on purpose, and
// broken.png has bytes that are no image. The GIF's 64 zeros are its 8 x 8 pixels, all pointing to
// the single palette colour.
ImageBytes richImages() {
    return {{"https://img.example/a.png", qbtest::solidPng(900, 300, 220, 20, 20, 200)},
            {"https://img.example/b.gif", qbtest::makeGif(8, 8, {0x00FF00}, std::vector<std::uint8_t>(64, 0))},
            {"https://img.example/broken.png", "not a picture"}};
}

}  // namespace

TEST(EpubValidation, EveryBookPassesEpubcheck) {
    // A machine without the validator reports the test as skipped, not as passed.
    if (!qbtest::epubcheckAvailable()) GTEST_SKIP() << "epubcheck is not installed";
    qbtest::EpubBatch books;
    auto keep = [&books](const std::string& name, const std::string& data) { return books.add(name, data); };

    keep("test-book.epub", makeTestEpub().data);

    const Article rich = richArticle();
    const ImageBytes images = richImages();
    // Three table modes, cover on or off and extras on or off give 12 books. Source note and
    // images share one switch, which keeps the number of combinations down.
    for (auto tables : {TableHandling::keep, TableHandling::linearize, TableHandling::drop})
        for (bool cover : {false, true})
            for (bool extras : {false, true}) {
                BuildOptions o;
                o.style.tableHandling = tables;
                o.includeCover = cover;
                o.includeSourceNote = extras;
                o.includeImages = extras;
                // Links are turned off only when tables are dropped and extras are on, so two of
                // the 12 books cover that setting and the other ten keep links.
                o.style.keepLinks = !(tables == TableHandling::drop && extras);
                // The name spells out the settings, for example "-c1-x0" for a cover without
                // extras, so a failing path tells which combination broke.
                keep("article-t" + std::to_string(static_cast<int>(tables)) + "-c" + std::to_string(cover) + "-x" +
                         std::to_string(extras) + ".epub",
                     buildEpub(rich, o, images).data);
            }

    // No title, id or body, and a language that is not a valid tag: the book must still pass on
    // fallbacks alone.
    Article bare;
    bare.language = "not a language";
    keep("article-bare.epub", buildEpub(bare, BuildOptions{}, {}).data);
    // The copy keeps all the rich metadata, but its only heading is an h1 nested in a div.
    Article oneHeading = rich;
    oneHeading.bodyHtml = "<div><h1>Only</h1><p>text</p></div>";
    keep("article-one-heading.epub", buildEpub(oneHeading, BuildOptions{}, {}).data);

    // The ids intro and details also occur in the rich article, so a bundle of both shows whether
    // links stay within their own chapter. The empty title and the id "x", which is no UUID, need
    // fallbacks.
    Article second = rich;
    second.id = "x";
    second.title = "";
    second.language = "de";
    second.bodyHtml = "<p id=\"intro\">Same ids as the first <a href=\"#details\">here</a></p><h2 id=\"details\">D</h2>";
    Article third;
    third.title = "Third";
    // Text without any element around it has to be wrapped, because XHTML does not allow bare text
    // everywhere a block is expected.
    third.bodyHtml = "plain text without markup";
    // Bundles of zero, one and three articles, each with and without a title page, add six books.
    for (bool cover : {false, true}) {
        BuildOptions o;
        o.includeCover = cover;
        const std::string c = cover ? "-cover" : "";
        keep("bundle-0" + c + ".epub", buildBundleEpub({}, "", "", o, {}).data);
        keep("bundle-1" + c + ".epub", buildBundleEpub({rich}, "One", "Ed", o, images).data);
        keep("bundle-3" + c + ".epub", buildBundleEpub({rich, second, third}, "Three", "", o, images).data);
    }

    const auto results = books.check();
    // The loop below sees only books that have a result. Without this check a validator run that
    // returned nothing would pass.
    ASSERT_EQ(results.size(), books.size());
    for (const auto& [path, result] : results) EXPECT_TRUE(result.ok) << path << "\n" << result.output;
}
