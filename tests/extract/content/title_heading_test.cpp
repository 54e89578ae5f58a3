// A page whose h1 repeats its title, in any script: the article leaves the heading out, so the
// finished Markdown file and EPUB chapter show the title once. Real extraction, real renderers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/article.h"
#include "extract/article/extract_input.h"
#include "output/article_json.h"
#include "output/epub_article.h"
#include "output/epub_bundle.h"
#include "output/html_output.h"
#include "output/text_files.h"
#include "support/book_clock.h"
#include "support/temp_dir.h"
#include "support/zip_reader.h"

namespace {

using namespace qb;

std::size_t occurrences(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++count;
    return count;
}

std::string page(const std::string& lang, const std::string& title, const std::string& heading) {
    const std::string paragraph =
        "<p>The ferry leaves at dawn, crosses the bay in an hour, and returns before noon with the mail, "
        "the bread and a few travellers who walk up the hill to the square.</p>";
    return "<!doctype html><html lang=\"" + lang + "\"><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head><body><article><h1>" + heading + "</h1>" + paragraph + paragraph + paragraph +
           "</article></body></html>";
}

// The article of a page served at a news address.
Article extractPage(const std::string& html) {
    RawInput input;
    input.kind = InputKind::html;
    input.content = html;
    input.sourceUrl = "https://news.test/story";
    return extract::extractInput(input, ExtractOptions{});
}

TEST(TitleHeading, AHeadingThatRepeatsTheTitleIsShownOnceInAnyScript) {
    struct Case {
        const char* lang;
        std::string title;
        std::string heading;
    };
    const std::vector<Case> cases = {
        {"ru", "Новости науки и техники за неделю", "Новости науки и техники за неделю"},
        {"el", "Ειδήσεις της ημέρας από την Αθήνα", "Ειδήσεις της ημέρας από την Αθήνα"},
        {"ja", "東京の天気予報と週末の過ごし方について", "東京の天気予報と週末の過ごし方について"},
        {"zh", "北京今天的天气预报和周末出行建议", "北京今天的天气预报和周末出行建议"},
        {"ar", "أخبار العلوم والتقنية في العالم العربي", "أخبار العلوم والتقنية في العالم العربي"},
        {"en", "Paper Boats on the Quiet River", "Paper Boats on the Quiet River"},
        // A heading that says something else stays.
        {"ja", "東京の天気予報と週末の過ごし方について", "大阪の経済ニュースと市場の動き"},
    };
    BuildOptions options;
    options.includeCover = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        const Article article = extractPage(page(c.lang, c.title, c.heading));
        ASSERT_EQ(article.title, c.title);

        const std::string markdown = output::buildMarkdown(article, options).data;
        EXPECT_EQ(occurrences(markdown, c.title), 1u) << markdown;
        EXPECT_EQ(occurrences(markdown, c.heading), 1u) << markdown;

        const std::string epub = output::buildEpub(article, options, {}, qbtest::fixedBookClock()).data;
        const std::string chapter = qbtest::zipMember(epub, "OEBPS/chapter-001.xhtml");
        const std::string body = chapter.substr(chapter.find("<body"));
        EXPECT_EQ(occurrences(body, c.title), 1u) << body;
        EXPECT_EQ(occurrences(body, c.heading), 1u) << body;
    }
}

// Section headings further down share words with the title: they stay in the article, its
// Markdown, text and EPUB, each between its own paragraphs, while the heading at the top that
// repeats the title is left out once.
TEST(TitleHeading, SectionHeadingsThatShareWordsWithTheTitleStay) {
    struct Case {
        const char* lang;
        std::string title;
        std::string section;  // shares more than three quarters of its words with the title
        std::string before;   // the paragraph before it
        std::string after;    // the paragraph after it
    };
    const std::vector<Case> cases = {
        {"en", "How a Small Town Rebuilt Its Railway Station, One Volunteer at a Time", "Small town, big station",
         "For eleven years the platform stood empty and the waiting room was boarded up against the wind.",
         "Forty volunteers turned up on the first Saturday with ladders, paint and a borrowed cement mixer."},
        {"hi", "पुराने शहर की बावड़ी : गाँव के युवाओं ने लौटाई पानी की विरासत", "युवाओं की पहल",
         "बरसों तक बावड़ी में कचरा भरा रहा और सीढ़ियाँ टूटती रहीं, पर किसी ने उसकी सुध नहीं ली।",
         "गाँव के बीस युवाओं ने हर रविवार सुबह श्रमदान किया और तीन महीनों में पानी फिर लौट आया।"},
    };
    BuildOptions options;
    options.includeCover = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        const Article article = extractPage(
            "<!doctype html><html lang=\"" + std::string(c.lang) + "\"><head><meta charset=\"utf-8\"><title>" + c.title +
            "</title></head><body><article><h1>" + c.title + "</h1><p>" + c.before + " " + c.before + "</p><h2>" +
            c.section + "</h2><p>" + c.after + " " + c.after + "</p></article></body></html>");
        ASSERT_EQ(article.title, c.title);
        ASSERT_EQ(article.toc.size(), 1u);
        EXPECT_EQ(article.toc[0].text, c.section);

        const std::string markdown = output::buildMarkdown(article, options).data;
        EXPECT_EQ(occurrences(markdown, c.title), 1u) << markdown;
        EXPECT_NE(markdown.find(c.before + "\n\n## " + c.section + "\n\n" + c.after), std::string::npos) << markdown;

        const std::string text = output::buildTxt(article, options).data;
        EXPECT_EQ(occurrences(text, c.title), 1u) << text;
        EXPECT_NE(text.find(c.before + "\n\n" + c.section + "\n"), std::string::npos) << text;

        const std::string epub = output::buildEpub(article, options, {}, qbtest::fixedBookClock()).data;
        const std::string chapter = qbtest::zipMember(epub, "OEBPS/chapter-001.xhtml");
        const std::string body = chapter.substr(chapter.find("<body"));
        EXPECT_EQ(occurrences(body, c.title), 1u) << body;
        EXPECT_NE(body.find(c.before + "</p><h2 id=\"sec-1\">" + c.section + "</h2><p>" + c.after), std::string::npos)
            << body;
    }
}

// Every chapter body of the book, one after the other.
std::string chapterBodies(const std::string& epub) {
    std::string bodies;
    for (const std::string& name : qbtest::zipNames(epub)) {
        if (name.rfind("OEBPS/chapter-", 0) != 0) continue;
        const std::string chapter = qbtest::zipMember(epub, name);
        bodies += chapter.substr(chapter.find("<body"));
    }
    return bodies;
}

// Small things before the page's own title heading (a kicker, a date line, a hero picture with
// its caption, a "Posted on" line) leave it out, as does the same heading again right after it:
// the book, its contents and the Markdown file show the title once. A paragraph of the article's
// own text before it, or a section further down, keeps a heading that says the title.
TEST(TitleHeading, WhatStandsBeforeTheTitleHeadingDecidesWhetherItIsShown) {
    const std::string english = "Paper Boats on the Quiet River";
    const std::string chinese = "北京今天的天气预报和周末出行建议";
    const std::string story =
        "<p>The ferry leaves at dawn, crosses the bay in an hour, and returns before noon with the mail, "
        "the bread and a few travellers who walk up the hill to the square.</p>"
        "<p>On Sundays the children fold boats from old newspapers and race them from the mill bridge, "
        "and most of the boats sink before the first bend.</p>";
    const std::string chineseStory =
        "<p>今天白天北京晴转多云，最高气温二十三度，傍晚起风力逐渐加大，夜间气温下降明显，请注意添加衣物。</p>"
        "<p>周末两天以晴为主，适合外出游玩，但早晚温差较大，前往山区的游客要带好外套，并留意交通信息。</p>";
    struct Case {
        const char* name;
        const char* lang;
        std::string title;
        std::string body;  // the article element's content
        std::size_t shown;  // times the title is shown in the text and listed in the contents
    };
    const auto h = [](int level, const std::string& text) {
        const std::string tag = "h" + std::to_string(level);
        return "<" + tag + ">" + text + "</" + tag + ">";
    };
    const std::vector<Case> cases = {
        {"kicker and date line", "en", english,
         "<p class=\"eyebrow\">Rivers and Waterways</p><p>Published 3 March 2024, 10:42</p>" + h(1, english) + story,
         1},
        {"kicker and date line in Chinese", "zh", chinese,
         "<p>科技与生活频道</p><p>2024年3月3日 10:42 来源：新华社</p>" + h(1, chinese) + chineseStory, 1},
        {"hero picture with its caption", "en", english,
         "<figure><img src=\"https://news.test/boats.jpg\" alt=\"\"><figcaption>Children launch their boats from the "
         "mill bridge at dawn, as they have done for a hundred years. Photo: Jane Roe.</figcaption></figure>" +
             h(1, english) + story,
         1},
        {"posted on a date by an author", "en", english,
         "<p>Posted on March 3, 2024 by Jane Roe</p>" + h(1, english) + story, 1},
        {"posted on a date by an author, marked up", "en", english,
         "<p>Posted on <time datetime=\"2024-03-03\">March 3, 2024</time> by <a href=\"/authors/jane-roe\">Jane "
         "Roe</a>.</p>" +
             h(1, english) + story,
         1},
        {"repeated at once as a subheading", "en", english, h(1, english) + h(2, english) + story, 1},
        {"a paragraph of the article's text before it", "en", english,
         "<p>The boats are folded from old newspapers and sail for a minute before they sink.</p>" + h(2, english) +
             story,
         2},
        {"a sentence of the article's text before it in Chinese", "zh", chinese,
         "<p>今天白天北京晴转多云，最高气温二十三度，傍晚起风力逐渐加大。</p>" + h(2, chinese) + chineseStory, 2},
        {"a section further down that says the title", "en", english,
         h(1, english) + story + h(2, english) + story, 2},
    };
    BuildOptions options;
    options.includeCover = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Article article = extractPage("<!doctype html><html lang=\"" + std::string(c.lang) +
                                            "\"><head><meta charset=\"utf-8\"><title>" + c.title +
                                            "</title></head><body><article>" + c.body + "</article></body></html>");
        ASSERT_EQ(article.title, c.title);
        std::size_t listed = 0;
        for (const TocEntry& entry : article.toc) listed += entry.text == c.title;
        EXPECT_EQ(listed, c.shown - 1);

        const std::string markdown = output::buildMarkdown(article, options).data;
        EXPECT_EQ(occurrences(markdown, c.title), c.shown) << markdown;

        const std::string epub = output::buildEpub(article, options, {}, qbtest::fixedBookClock()).data;
        EXPECT_EQ(occurrences(chapterBodies(epub), c.title), c.shown) << chapterBodies(epub);
        const std::string nav = qbtest::zipMember(epub, "OEBPS/nav.xhtml");
        EXPECT_EQ(occurrences(nav, ">" + c.title + "</a>"), c.shown) << nav;
    }
}

// The heading left out at the top of a page's article is the one that says the title the book
// shows, in the book's own order of titles; a heading that says another title of the page stays,
// so its words are in the book once, and the book's title is shown once either way.
TEST(TitleHeading, TheHeadingLeftOutSaysTheBooksTitle) {
    const std::string headline = "Ten ways to cut your energy bill this winter";
    const std::string story =
        "<p>The ferry leaves at dawn, crosses the bay in an hour, and returns before noon with the mail, "
        "the bread and a few travellers who walk up the hill to the square.</p>";
    const std::string linkedData = "<script type=\"application/ld+json\">{\"@type\":\"Article\",\"name\":"
                                   "\"Energy bills\",\"headline\":\"" + headline + "\"}</script>";
    struct Case {
        const char* name;
        std::string head;
        std::string heading;  // the heading at the top of the article element
        std::string title;    // the book's
    };
    const std::vector<Case> cases = {
        {"linked data's name taken, its headline the heading", "<title>Energy bills</title>" + linkedData, headline,
         "Energy bills"},
        {"linked data's headline taken and the heading", "<title>" + headline + "</title>" + linkedData, headline,
         headline},
        {"title element taken, the meta title the heading",
         "<title>Council votes on the harbour budget tonight - Daily</title><meta property=\"og:title\" "
         "content=\"A harbour wall for the town at last\">",
         "A harbour wall for the town at last", "Council votes on the harbour budget tonight"},
    };
    BuildOptions options;
    options.includeCover = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Article article = extractPage("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">" + c.head +
                                            "</head><body><article><h2>" + c.heading + "</h2>" + story + story +
                                            "</article></body></html>");
        ASSERT_EQ(article.title, c.title);
        const std::string markdown = output::buildMarkdown(article, options).data;
        EXPECT_EQ(occurrences(markdown, c.title), 1u) << markdown;
        EXPECT_EQ(occurrences(markdown, c.heading), 1u) << markdown;
    }
}

// A Markdown "# Title" or a text whose first line stands alone gives the book its title, which
// every format shows once and every contents list names once: in the single book, in a bundle and
// in the Markdown, text, HTML and JSON files. So does a body stored by an earlier build that still
// opens with that heading. A heading after some text, and a web page's heading, which the title
// heading rule has already judged, stay.
TEST(TitleHeading, AMarkdownOrTextTitleIsShownOnceInEveryFormat) {
    const std::string title = "Paper Boats on the Quiet River";
    const std::string story = "The ferry leaves at dawn and returns before noon with the mail.";
    const auto extracted = [](InputKind kind, const std::string& content) {
        return extract::extractInput(RawInput{kind, content, std::nullopt, std::nullopt}, ExtractOptions{});
    };
    // "# title" and its paragraph as an earlier build stored them.
    Article stored;
    stored.id = "8f14e45f-ceea-4e7a-9c3e-5f3b7a1d2c90";
    stored.title = title;
    stored.bodyHtml = "<h1 id=\"sec-1\">" + title + "</h1>\n<p>" + story + "</p>";
    stored.toc = {{"sec-1", 1, title}};
    stored.wordCount = 18;
    stored.inputKind = InputKind::markdown;
    Article webPage = stored;
    webPage.inputKind = InputKind::url;

    struct Case {
        const char* name;
        Article article;
        std::size_t shown;  // times each format shows the title and each contents list names it
        std::size_t json;   // times the JSON file holds it: its title, and repeats in body and contents
    };
    const std::vector<Case> cases = {
        {"Markdown heading", extracted(InputKind::markdown, "# " + title + "\n\n" + story), 1, 1},
        {"setext heading", extracted(InputKind::markdown, title + "\n===\n\n" + story), 1, 1},
        {"text's first line alone", extracted(InputKind::text, title + "\n\n" + story), 1, 1},
        {"stored by an earlier build", stored, 1, 3},
        {"heading after some text", extracted(InputKind::markdown, "A word first.\n\n# " + title + "\n\n" + story), 2,
         3},
        {"web page", webPage, 2, 3},
    };
    BuildOptions options;
    options.includeCover = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.article.title, title);
        EXPECT_EQ(occurrences(output::buildMarkdown(c.article, options).data, title), c.shown);
        EXPECT_EQ(occurrences(output::buildTxt(c.article, options).data, title), c.shown);
        const std::string html = output::buildHtml(c.article, options).data;
        EXPECT_EQ(occurrences(html.substr(html.find("</title>")), title), c.shown) << html;
        EXPECT_EQ(occurrences(output::articleJson(c.article), title), c.json);

        const std::string epub = output::buildEpub(c.article, options, {}, qbtest::fixedBookClock()).data;
        EXPECT_EQ(occurrences(chapterBodies(epub), title), c.shown) << chapterBodies(epub);
        EXPECT_EQ(occurrences(qbtest::zipMember(epub, "OEBPS/nav.xhtml"), ">" + title + "</a>"), c.shown);
        EXPECT_EQ(occurrences(qbtest::zipMember(epub, "OEBPS/toc.ncx"), "<navLabel><text>" + title), c.shown);

        const std::string bundle =
            output::buildBundleEpub({c.article}, "Reading list", "", options, {}, qbtest::fixedBookClock()).data;
        EXPECT_EQ(occurrences(chapterBodies(bundle), title), c.shown) << chapterBodies(bundle);
        EXPECT_EQ(occurrences(qbtest::zipMember(bundle, "OEBPS/nav.xhtml"), ">" + title + "</a>"), c.shown);
    }
}

// A title written without spaces counts its words by characters, so the site name after the
// separator goes, as it does for a spaced title; the article, its book and its file are named
// by the clean title.
TEST(TitleHeading, ATitleWithoutSpacesLosesTheSiteName) {
    const std::string chinese =
        "<!doctype html><html lang=\"zh\"><head><meta charset=\"utf-8\">"
        "<title>墨水屏阅读器为何重新走红：年轻人开始远离发光的屏幕 | 数码阅读周刊</title>"
        "<meta property=\"og:title\" content=\"墨水屏阅读器为何重新走红：年轻人开始远离发光的屏幕\">"
        "<meta property=\"og:site_name\" content=\"数码阅读周刊\"></head><body><article>"
        "<h1>墨水屏阅读器为何重新走红：年轻人开始远离发光的屏幕</h1>"
        "<p>过去几年里，越来越多的年轻人把手机放在一边，拿起了墨水屏阅读器。它们的屏幕不发光，看起来像纸一样，"
        "长时间阅读也不容易疲劳。</p><p>书店和网店的销量都在上升，一些读者说，这让他们重新找回了安静读书的习惯。"
        "</p></article></body></html>";
    struct Case {
        std::string label;
        std::string page;
        std::string clean;
        std::string site;
    };
    const std::vector<Case> cases = {
        {"chinese", chinese, "墨水屏阅读器为何重新走红：年轻人开始远离发光的屏幕", "数码阅读周刊"},
        {"shift_jis japanese",
         qbtest::readAll(std::string(QB_SOURCE_DIR) + "/tests/extract/fixtures/charsets/shiftjis-railway-news.html"),
         "赤字の小さな鉄道が観光客を呼び戻すまで", "地方鉄道ニュース"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RawInput input;
        input.kind = InputKind::html;
        input.content = c.page;
        input.sourceUrl = "https://news.test/story";
        const Article article = extract::extractInput(input, ExtractOptions{});
        EXPECT_EQ(article.title, c.clean);
        EXPECT_EQ(article.siteName, c.site);
        const OutputFile book = output::buildEpub(article, BuildOptions{}, {}, qbtest::fixedBookClock());
        EXPECT_EQ(book.fileName.find(c.site), std::string::npos) << book.fileName;
        const std::string package = qbtest::zipMember(book.data, "OEBPS/content.opf");
        EXPECT_NE(package.find("<dc:title>" + c.clean + "</dc:title>"), std::string::npos) << package;
    }
}

}  // namespace
