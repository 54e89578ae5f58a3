/*
 * Covers the way from user input to the list of articles a page links to. Input text is first
 * reduced to a language, a title and a canonical URL, or refused. Links are then picked out of
 * article HTML, with the API's own link list used to drop missing pages and other namespaces. The
 * last tests join these steps through a fake API and check which title and links come out of
 * redirects and malformed answers.
 */
#include "spider/wiki_root.h"

#include "spider/titles.h"

#include "extract/wiki/wiki_api.h"
#include "support/fake_wiki_api.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>


namespace {

namespace sp = qb::spider;
using qbtest::FakeWikiApi;

TEST(ParseWikiRoot, TitlesAndUrlsGiveTheSameRoot) {
    // Titles are trimmed, lose their #fragment, get spaces for underscores and a capital first
    // letter only, so "grand canal" gives "Grand canal". A language in the URL beats the one
    // passed in: the en address with "fr" stays en. The passed one counts for bare titles, in any
    // case, and an empty one means en.
    const struct {
        std::string text, lang, rootLang, title;
    } cases[] = {
        {"Grand_Canal", "", "en", "Grand Canal"},
        {"  grand canal  ", "", "en", "Grand canal"},
        {"Grand Canal#History", "", "en", "Grand Canal"},
        {"Grand Canal", "DE", "de", "Grand Canal"},
        {"https://en.wikipedia.org/wiki/Grand_Canal", "", "en", "Grand Canal"},
        {"en.wikipedia.org/wiki/Grand_Canal", "fr", "en", "Grand Canal"},
        {"//en.wikipedia.org/wiki/Grand_Canal", "", "en", "Grand Canal"},
        {"https://de.m.wikipedia.org/wiki/K%C3%B6ln", "en", "de", "K\xC3\xB6ln"},
        {"HTTPS://fr.wikipedia.org/w/index.php?title=Caf%C3%A9", "", "fr", "Caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        const auto root = sp::parseWikiRoot(c.text, c.lang);
        ASSERT_TRUE(root) << c.text;
        EXPECT_EQ(root->lang, c.rootLang) << c.text;
        EXPECT_EQ(root->title, c.title) << c.text;
        // The URL is rebuilt from language and title, so different spellings of one article share
        // one address.
        EXPECT_EQ(root->url, sp::wikiArticleUrl(c.rootLang, c.title)) << c.text;
    }
}

TEST(ParseWikiRoot, RejectsWhatNamesNoArticle) {
    // Refused are inputs without a title, other hosts, and titles in a namespace such as Talk or
    // Category, whether typed or in a URL.
    const std::pair<std::string, std::string> cases[] = {
        {"", "en"},
        {"   ", "en"},
        {"#Section", "en"},
        {"wikipedia.org", "en"},
        {"https://en.wikipedia.org/", "en"},
        {"https://example.com/wiki/Foo", "en"},
        {"Talk:Foo", "en"},
        {"https://en.wikipedia.org/wiki/Category:Birds", "en"},
        // The language joins a host name only as a plain language code.
        {"Foo", "evil.example.com/x?"},
        {"Foo", "en.m"},
        {"Foo", "1x"},
        {"https://abcdefghijklmnopqrstuvwxyz.wikipedia.org/wiki/Foo", ""},
    };
    for (const auto& [text, lang] : cases) EXPECT_FALSE(sp::parseWikiRoot(text, lang)) << text << " / " << lang;
}

TEST(CollectArticleLinks, SkipsFurnitureAndPutsFigureLinksLast) {
    // Each link name tells which rule it tests. Hatnotes, infoboxes, navboxes, references, red,
    // interwiki and external links must vanish, as must anything outside the parser's container.
    const std::string html =
        "<div class=\"mw-parser-output\">"
        "<div class=\"hatnote\"><a href=\"/wiki/Hat\">hat</a></div>"
        "<table class=\"infobox\"><tr><td><a href=\"/wiki/Info\">i</a></td></tr></table>"
        "<figure><a href=\"/wiki/Pictured\">p</a><figcaption><a href=\"/wiki/Caption_only\">c</a></figcaption></figure>"
        "<p><a href=\"/wiki/Pictured\">p again</a> <a href=\"/wiki/First\">1</a> <a href=\"/wiki/first#x\">1b</a>"
        " <a href=\"/wiki/Self_page\">self</a> <a class=\"new\" href=\"/wiki/Red\">red</a>"
        " <a class=\"extiw\" href=\"/wiki/Iw\">iw</a> <a class=\"external text\" href=\"/wiki/Ext\">ext</a>"
        " <a href=\"/wiki/Gone\">gone</a> <a href=\"/wiki/Template_ns\">ns</a>"
        " <a href=\"https://de.wikipedia.org/wiki/Other\">de</a> <a href=\"#Local\">local</a>"
        " <a href=\"https://example.com/\">x</a> <a href=\"/wiki/Second\">2</a>"
        " <sup class=\"reference\"><a href=\"/wiki/Ref\">[1]</a></sup></p>"
        "<div class=\"navbox\"><a href=\"/wiki/Nav\">nav</a></div>"
        "<ol class=\"references\"><li><a href=\"/wiki/Cite\">c</a></li></ol>"
        "</div><p><a href=\"/wiki/Outside_parser_output\">o</a></p>";
    // Each entry holds namespace, title and whether the page exists. "Gone" falls out as missing
    // and "Template ns" for its namespace 10, while links that are not listed, such as First, are
    // kept.
    const std::vector<sp::LinkInfo> infos = {{0, "Gone", false}, {10, "Template ns", true}, {0, "Second", true}};
    // Pictured leads because its paragraph link counts even though a figure had it earlier;
    // Caption only occurs just in a figure and goes last. "first#x" is the same article as First,
    // and "self_page" matches the link to Self page despite its small letter.
    EXPECT_EQ(sp::collectArticleLinks(html, "en", "self_page", infos),
              (std::vector<std::string>{"Pictured", "First", "Second", "Caption only"}));
    // Without the parser's container the whole body is searched.
    EXPECT_EQ(sp::collectArticleLinks("<p><a href=\"Foo\">f</a></p>", "en", "X", {}), (std::vector<std::string>{"Foo"}));
}

class ReadPageLinks : public ::testing::Test {
protected:
    FakeWikiApi api;
    // Has to follow api, whose address it publishes.
    qbtest::ScopedEnv env{qb::extract::kWikiApiBaseEnv, api.apiBase()};
};

TEST_F(ReadPageLinks, AsksTheParseApiAndUsesItsLinkList) {
    // The HTML links to both A and B, but the list marks B as not existing, so only A may come
    // back.
    api.addPage("en", "Target", "<div class=\"mw-parser-output\"><a href=\"/wiki/A\">a</a> <a href=\"/wiki/B\">b</a></div>",
                {{"A", 0, true}, {"B", 0, false}});
    api.addRedirect("en", "Source", "Target");
    const sp::PageLinks links = sp::readPageLinks("en", "Source", nullptr, {});
    // The title is that of the redirect's target, so callers can recognise a page reached under
    // another name.
    EXPECT_EQ(links.title, "Target");
    EXPECT_EQ(links.links, (std::vector<std::string>{"A"}));
    ASSERT_EQ(api.requestCount(), 1);
    EXPECT_EQ(api.requests()[0].target,
              "/en/w/api.php?action=parse&page=Source&prop=text%7Clinks&redirects=1&disableeditsection=1"
              "&format=json&formatversion=2");
}

TEST_F(ReadPageLinks, OddAnswers) {
    // An empty or absent title falls back to the requested one in tidy form, "asked_for" becoming
    // "Asked for". Link data of the wrong type is ignored: the strings "0" and "no" do not exclude
    // X, while the numeric 14 does exclude Y, and the entries 7 and {"ns":0} are passed over.
    const struct {
        std::string body;
        std::string title;  // expected canonical title, or the failure text
        std::vector<std::string> links;
    } cases[] = {
        {R"({"parse":{"title":"","text":"<a href='/wiki/X'>x</a>"}})", "Asked for", {"X"}},
        {R"({"parse":{"text":"<a href='/wiki/X'>x</a>","links":"no"}})", "Asked for", {"X"}},
        {R"({"parse":{"title":"T","text":"<a href='/wiki/X'>x</a><a href='/wiki/Y'>y</a>",)"
         R"("links":[{"title":"X","ns":"0","exists":"no"},{"title":"Y","ns":14},7,{"ns":0}]}})",
         "T", {"X"}},
        {R"({"parse":{"title":"T"}})", "Wikipedia has no text for \"asked_for\".", {}},
        {R"({"parse":{"title":"T","text":{"*":"x"}}})", "Wikipedia has no text for \"asked_for\".", {}},
        {R"({"other":1})", "Wikipedia has no text for \"asked_for\".", {}},
    };
    for (const auto& c : cases) {
        api.answerAll(c.body);
        // Both outcomes share the title column. A failure skips the link comparison, and its text
        // quotes the title exactly as requested.
        try {
            const sp::PageLinks links = sp::readPageLinks("en", "asked_for", nullptr, {});
            EXPECT_EQ(links.title, c.title) << c.body;
            EXPECT_EQ(links.links, c.links) << c.body;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.title) << c.body;
        }
    }
}

}  // namespace
