// The article's title is the article's, not the site's: small pages cut from saved real pages,
// and the nearest pages whose titles must stay as they are.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/article.h"
#include "core/output_text.h"
#include "core/settings.h"
#include "extract/content/readable_article.h"
#include "output/file_names.h"
#include "support/cpu_growth.h"
#include "support/temp_dir.h"

namespace {

using namespace qb::extract::detail;

// QB_SOURCE_DIR is a string literal set by the build, so the pages are read from the source tree
// whatever directory the test runs in.
std::string fixture(const std::string& name) {
    return qbtest::readAll(std::string(QB_SOURCE_DIR) + "/tests/extract/fixtures/site-titles/" + name);
}

// The page without each line that holds one of the texts.
std::string without(std::string html, const std::vector<std::string>& texts) {
    // Takes out one line for each text, the first that holds it, together with its line feed. In
    // "a\nbXb\nc" the X stands at 3, the line begins at 2 and the next line feed is at 5, so four
    // characters go and "a\nc" is left. On the first line rfind gives npos, and adding 1 wraps it
    // to 0, the start of the page.
    for (const std::string& text : texts) {
        const std::size_t at = html.find(text);
        // A text that is not there stops the test. Otherwise a changed fixture would leave the
        // page whole, and a case about a missing hint would test a page that still has it.
        if (at == std::string::npos) throw std::runtime_error("not in the page: " + text);
        const std::size_t begin = html.rfind('\n', at) + 1;
        html.erase(begin, html.find('\n', at) + 1 - begin);
    }
    return html;
}

// Hands the page to extractHtml as if it had been fetched from the address, with default options.
// The address matters as much as the markup, because the host is one of the things that can tell
// the site's name.
qb::Article extractPage(const std::string& html, const std::string& url) {
    HtmlSource source;
    source.kind = qb::InputKind::url;
    source.html = html;
    source.url = url;
    return extractHtml(source, qb::ExtractOptions{});
}

// A page of a made-up magazine: its head, a heading and two paragraphs of article.
std::string harbourPage(const std::string& head, const std::string& heading = "") {
    // The heading is placed in front of the article element, not inside it. The two paragraphs are
    // the same in each page, so the results differ only through the head, the heading and the
    // address.
    return "<html><head>" + head + "</head><body>" + heading +
           "<article><p>The harbour master said on Monday that the old quay would reopen to ferries next "
           "spring, once the last of the storm damage has been mended.</p><p>Work on the sea wall starts in "
           "March and should take about six months, the council said.</p></article></body></html>";
}

// Both values are put into the markup as they are. A double quote in the site's name would end the
// content attribute, so a name that needs one must be passed as an entity.
std::string titled(const std::string& title, const std::string& siteName) {
    return "<title>" + title + "</title><meta property=\"og:site_name\" content=\"" + siteName + "\">";
}

// The host holds the name of the made-up magazine, so a page under this address has a second
// witness for the site's name besides og:site_name.
const char* const kHarbourUrl = "https://www.harbourweekly.example/2019/12/harbour";
// This host has nothing to do with the sites of the saved pages, so there the site's name has to
// come from the page itself: its canonical address, linked data or metas.
const char* const kSavedWebPageUrl = "http://fakehost/test/page.html";

// A case is one page under one address. The first field only labels a failure; the title must
// match to the last character, including which kind of dash or bar is left in it.
struct TitleCase {
    const char* what;
    std::string html;
    std::string url;
    std::string title;
};

// Many cases stand in pairs that differ in one thing, and a change of the rules should be checked
// against both. "A short one | Harbour Weekly" loses its end, "A short one | Culture" keeps it. A
// star with blanks on both sides separates, a star glued to the name does not, while a bar with a
// blank only in front of it still does.
std::vector<TitleCase> titleCases() {
    const std::string asahi = fixture("asahi.html");
    // Used four ways. Whole, without the canonical link or without the linked data, the page gives
    // "New Zealand"; without both, nothing says that Wikipedia is the site, and the title stays
    // "New Zealand - Wikipedia". Either hint alone must therefore be enough.
    const std::string wikipedia = fixture("wikipedia.html");
    // These two are search texts for without(): each finds the line of the saved page to take out,
    // so they must match its markup exactly.
    const std::string jsonLd = "<script type=\"application/ld+json\">";
    const std::string canonical = "<link rel=\"canonical\"";
    return {
        // The site's name alone.
        {"the site's name in a legal and a short form", fixture("jnsa.html"),
         "https://www.jnsa.org/seminar/nsf/2019kansai/index.html",
         "NSF 2019 in Kansai「早期発見、早期対処」のセキュリティ"},
        {"a magazine's name, its single h1 naming the article",
         harbourPage(titled("Harbour Weekly", "Harbour Weekly"), "<h1>Best of 2019</h1>"), kHarbourUrl,
         "Best of 2019"},
        // A description for a headline.
        {"an encyclopedia's description headline", wikipedia, kSavedWebPageUrl, "New Zealand"},
        {"a description headline, nothing naming the site", without(wikipedia, {canonical}), kSavedWebPageUrl,
         "New Zealand"},
        // The site's name beside the title, after each kind of separator.
        {"after a spaced hyphen, a short title", fixture("pastebin.html"), "https://pastebin.com/Af0yDAW4",
         "atg 1700"},
        {"after a fullwidth colon", asahi, "http://www.asahi.com/articles/ASM2Q5HKNM2QUCVL02D.html",
         "メディア芸術祭賞、「チコちゃんに叱られる！」が受賞"},
        {"after a fullwidth bar, named by the home page's logo", fixture("sanwa.html"),
         "https://www.sanwa.co.jp/news/201903/ma-irfp139bk/index.html",
         "指紋認証でWindows 10にサインインできる指紋認証機能付きマウスを発売。"},
        {"after an unspaced colon", fixture("phpspot.html"), "http://phpspot.org/blog/archives/2019/04/treeviz.html",
         "マインドマップ風のツリーを描画できる「Treeviz」"},
        {"in front, named by the canonical address", fixture("blogger.html"), kSavedWebPageUrl,
         "Open Verilog flow for Silego GreenPak4 programmable logic devices"},
        {"the encyclopedia's name, named by the canonical address", without(wikipedia, {jsonLd}), kSavedWebPageUrl,
         "New Zealand"},
        {"after a spaced bar, a short title", harbourPage(titled("A short one | Harbour Weekly", "Harbour Weekly")),
         kHarbourUrl, "A short one"},
        {"in front of a short title", harbourPage(titled("Harbour Weekly | A short one", "Harbour Weekly")),
         kHarbourUrl, "A short one"},
        {"after underscores; the section stays",
         harbourPage(titled("DeepMind新电脑已可利用记忆自学 人工智能迈上新台阶_科技_腾讯网", "腾讯网")),
         "https://tech.qq.com/a/20161013/003008.htm", "DeepMind新电脑已可利用记忆自学 人工智能迈上新台阶_科技"},
        {"after a spaced fullwidth dash", harbourPage(titled("港の再開発が決まる － ハーバー週報", "ハーバー週報")),
         kHarbourUrl, "港の再開発が決まる"},
        {"with a legal form the site's name leaves out",
         harbourPage(titled("Quarterly results - Harbour Inc.", "Harbour")), kHarbourUrl, "Quarterly results"},
        {"after a spaced hyphen, a title holding the site's word",
         harbourPage(titled("Apple Pencil - Apple", "Apple")), "https://www.apple.com/apple-pencil/", "Apple Pencil"},

        {"after a symbol between blanks, the site's name without its tagline",
         harbourPage("<title>This API is so Fetching! \u2729 Mozilla Hacks</title><meta property=\"og:site_name\" "
                     "content=\"Mozilla Hacks \u2013 the Web developer blog\">"),
         "https://hacks.mozilla.org/2015/03/this-api-is-so-fetching/", "This API is so Fetching!"},
        {"before a star between blanks", harbourPage(titled("Harbour Weekly \u2605 Ferries return", "Harbour Weekly")),
         kHarbourUrl, "Ferries return"},
        {"after diamonds between blanks",
         harbourPage(titled("Ferries return \u25C6\u25C6 Harbour Weekly", "Harbour Weekly")), kHarbourUrl,
         "Ferries return"},
        {"a subtitle after the last spaced hyphen, more than four words before it",
         harbourPage("<title>How we halved our build times - Part 2</title>"), kHarbourUrl,
         "How we halved our build times"},

        // The nearest titles that keep what they say.
        {"a subtitle after a colon",
         harbourPage(titled("Affaire KPMG : un juge se récuse | Radio-Canada.ca", "Radio-Canada.ca")),
         "http://ici.radio-canada.ca/nouvelle/1022038/kpmg", "Affaire KPMG : un juge se récuse"},
        {"a section after a separator", harbourPage(titled("A short one | Culture", "Harbour Weekly")), kHarbourUrl,
         "A short one | Culture"},
        {"signs inside a word", harbourPage(titled("C++ for ferry timetables |Harbour Weekly", "Harbour Weekly")),
         kHarbourUrl, "C++ for ferry timetables"},
        {"a symbol between blanks before words that are not the site's name",
         harbourPage(titled("Five \u2605 reviews", "Harbour Weekly")), kHarbourUrl, "Five \u2605 reviews"},
        {"a symbol glued to the site's name", harbourPage(titled("Ferries return \u2605Harbour Weekly", "Harbour Weekly")),
         kHarbourUrl, "Ferries return \u2605Harbour Weekly"},
        {"a date after a separator",
         harbourPage("<title>Una solución no violenta para la cuestión mapuche - 07.12.2017 - LA NACION</title>"
                     "<meta name=\"application-name\" content=\"LA NACION\">"),
         kSavedWebPageUrl, "Una solución no violenta para la cuestión mapuche - 07.12.2017"},
        {"a one-word title that is not the site's name",
         harbourPage(titled("Colophon", "Harbour Weekly"), "<h1>About this site</h1>"), kHarbourUrl, "Colophon"},
        {"a title that says more than the site's name",
         harbourPage(titled("Harbour Weekly's best of 2019", "Harbour Weekly")), kHarbourUrl,
         "Harbour Weekly's best of 2019"},
        {"a title holding a word of the host", harbourPage(titled("Apple Pencil", "Apple")),
         "https://www.apple.com/apple-pencil/", "Apple Pencil"},
        {"a host named by a common word", harbourPage("<title>Time to act: the climate bill</title>"),
         "https://time.example/6000/climate-bill/", "Time to act: the climate bill"},
        {"a logo that links to another site's home",
         harbourPage("<title>My notes on ferries | WordPress</title>",
                     "<a href=\"https://wordpress.org/\"><img src=\"w.png\" alt=\"WordPress\"></a>"),
         kHarbourUrl, "My notes on ferries | WordPress"},
        {"a name that nothing says is the site's", without(wikipedia, {jsonLd, canonical}), kSavedWebPageUrl,
         "New Zealand - Wikipedia"},
        {"a site name that repeats the article's title",
         harbourPage("<title>Nintendo's first iPhone game will launch in December for $10</title>"
                     "<meta name=\"application-name\" content=\"Nintendo's first iPhone game will launch in "
                     "December for $10\"><meta property=\"og:title\" content=\"Nintendo's first iPhone game will "
                     "launch in December for $10\">",
                     "<h1>News</h1>"),
         "http://www.msn.com/en-us/news/technology/ar-AAkm7Xj",
         "Nintendo's first iPhone game will launch in December for $10"},
        {"a headline beside a JSON-LD name that is the site's",
         harbourPage(titled("Harbour Weekly", "Harbour Weekly") +
                     "<script type=\"application/ld+json\">{\"@type\":\"NewsArticle\",\"headline\":\"Ferries "
                     "return to the old quay\",\"name\":\"Harbour Weekly\"}</script>"),
         kHarbourUrl, "Ferries return to the old quay"},
        {"a headline that the other titles say",
         harbourPage("<title>Harbour reopens after the storm | Harbour Weekly</title><script "
                     "type=\"application/ld+json\">{\"@type\":\"NewsArticle\",\"headline\":\"Harbour reopens after "
                     "the storm\",\"name\":\"Harbour reopens\"}</script>",
                     "<h1>Harbour reopens after the storm</h1>"),
         kHarbourUrl, "Harbour reopens after the storm"},
    };
}

TEST(ArticleTitle, IsTheArticlesNotTheSites) {
    for (const TitleCase& c : titleCases()) {
        // An EXPECT, so that one wrong title does not hide the results of the cases after it.
        EXPECT_EQ(extractPage(c.html, c.url).title, c.title) << c.what;
    }
}

// Under the default file name, two articles of one site whose title element is the site's name
// would share one name, and the second sent to the reader would replace the first.
TEST(ArticleTitle, TwoArticlesOfOneSiteGetTwoFileNames) {
    const std::string first = fixture("jnsa.html");
    std::string second = first;
    const std::string headline = "NSF 2019 in Kansai「早期発見、早期対処」のセキュリティ";
    // Only the first occurrence of the headline is changed. If the fixture no longer held it, find
    // would give npos and replace would throw, so the test cannot quietly compare two equal pages.
    second.replace(second.find(headline), headline.size(), "NSF 2019 in Tokyo「インシデント対応」の実際");
    // Both pages get the same address, so their file names can differ only through what the pages
    // say.
    const std::string url = "https://www.jnsa.org/seminar/nsf/2019kansai/index.html";
    const qb::FilenameSettings settings;
    const std::string a = qb::output::expandFilenameTemplate(extractPage(first, url), qb::OutputFormat::epub, settings);
    const std::string b = qb::output::expandFilenameTemplate(extractPage(second, url), qb::OutputFormat::epub, settings);
    EXPECT_NE(a, b);
    // The comparison above would also pass if just one of the two fell back to the site's name.
    // This line rules that out for the first.
    EXPECT_NE(a, "NPO日本ネットワークセキュリティ協会.epub");
}

// A title element of very many separators: each step that cleans it goes over it a few times.
TEST(ArticleTitle, IsCleanedInLinearTime) {
    // The title has "Ferries | " as many times as asked, 10 bytes each: 50,000 bytes for 5000
    // parts and 400,000 for 40000, with the site's name at the very end.
    const auto page = [](std::size_t parts) {
        return harbourPage("<title>" + qb::repeatString("Ferries | ", parts) + "Harbour Weekly</title>");
    };
    // Built before the measurement, so the time to put the pages together is not counted as time
    // spent on cleaning titles.
    const std::map<std::size_t, std::string> pages = {{5000, page(5000)}, {40000, page(40000)}};
    const double growth = qbtest::cpuTimeGrowth(
        [&](std::size_t parts) { EXPECT_FALSE(extractPage(pages.at(parts), kHarbourUrl).title.empty()); }, 5000, 40000);
    // The input grows eightfold. Work in proportion to it grows about 8 times, work with its
    // square about 64 times; 20 lies between them with room for noise in the measurement.
    EXPECT_LT(growth, 20.0);
}

}  // namespace
