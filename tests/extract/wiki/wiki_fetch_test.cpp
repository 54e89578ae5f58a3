/*
 * Runs the Wikipedia fetch against a scripted API server, so that real article addresses can be
 * used without reaching the real site. An environment variable holds the address template that
 * wikiApiUrl fills in, and the fixture points it at the fake. A fetch takes language and title
 * from the article address, asks the API, and either wraps the returned HTML in a small page or
 * reports a status and a sentence in HttpResult. Pages, redirects and failures have to be scripted
 * before the fetch that should meet them. The last tests check the address building and the fake's
 * own query answers.
 */
#include "extract/wiki/wiki_fetch.h"

#include "extract/wiki/wiki_api.h"
#include "support/fake_wiki_api.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <optional>

namespace {

using qb::extract::fetchWikipediaArticle;
using qb::extract::HttpResult;
using qbtest::FakeWikiApi;

// The lambda runs while the program's globals are set up, before the tests. Writing to a socket
// whose other end has closed would otherwise raise SIGPIPE and end the whole test program;
// ignored, it is just a failed write. The constant exists only to make the call happen.
const bool kSigpipeIgnored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

// Google Test builds a new fixture object for each test, so request counts and scripted pages
// start afresh every time.
class WikiFetch : public ::testing::Test {
protected:
    FakeWikiApi api;
    // Has to be declared after the server: members are initialised in order of declaration, and
    // this one asks the server for its address. Destruction runs the other way, so the variable is
    // released before the server goes.
    qbtest::ScopedEnv env{qb::extract::kWikiApiBaseEnv, api.apiBase()};
};

TEST_F(WikiFetch, WrapsTheArticleHtml) {
    api.addPage("en", "Alpha", "<p>a</p>");
    HttpResult r = fetchWikipediaArticle("https://en.wikipedia.org/wiki/Alpha");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body,
              "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Alpha - Wikipedia</title></head>"
              "<body><h1 id=\"firstHeading\">Alpha</h1><div id=\"mw-content-text\" lang=\"en\"><p>a</p></div>"
              "</body></html>");
    EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(r.effectiveUrl, "https://en.wikipedia.org/wiki/Alpha");
    EXPECT_EQ(r.error, "");

    // Checked before indexing the request list. It also shows that title and text come from a
    // single call.
    ASSERT_EQ(api.requestCount(), 1);
    // The leading /en comes from the address template of the fake, and %7C is the encoded bar
    // between the two requested properties.
    EXPECT_EQ(api.requests()[0].target,
              "/en/w/api.php?action=parse&page=Alpha&prop=text%7Cdisplaytitle&redirects=1&disableeditsection=1"
              "&format=json&formatversion=2");
}

TEST_F(WikiFetch, FrenchTitleWithBlank) {
    api.addPage("fr", "Café au lait", "<p>boisson</p>");
    // The mobile host and the underscores are both normalised. The API is asked for the title with
    // blanks, sent as %20, while the resulting address has the plain fr host and underscores
    // again.
    HttpResult r = fetchWikipediaArticle("https://fr.m.wikipedia.org/wiki/Caf%C3%A9_au_lait");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(api.requestCount(), 1);
    const FakeWikiApi::Request req = api.requests()[0];
    EXPECT_EQ(req.lang, "fr");
    EXPECT_NE(req.target.find("page=Caf%C3%A9%20au%20lait&"), std::string::npos) << req.target;
    EXPECT_EQ(r.effectiveUrl, "https://fr.wikipedia.org/wiki/Caf%C3%A9_au_lait");
    EXPECT_NE(r.body.find("<html lang=\"fr\">"), std::string::npos);
    EXPECT_NE(r.body.find("<div id=\"mw-content-text\" lang=\"fr\"><p>boisson</p></div>"), std::string::npos);
}

TEST_F(WikiFetch, TitleEscapedArticleHtmlNot) {
    api.addPage("en", "A & B <c>", "<p>x &amp; <b>y</b></p>");
    // The title is plain text and must be escaped where it enters the page, whereas the article is
    // already HTML, and escaping it again would show its tags as text. The resulting address
    // percent-encodes the title once more.
    HttpResult r = fetchWikipediaArticle("https://en.wikipedia.org/wiki/A_%26_B_%3Cc%3E");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NE(r.body.find("<title>A &amp; B &lt;c&gt; - Wikipedia</title>"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("<h1 id=\"firstHeading\">A &amp; B &lt;c&gt;</h1>"), std::string::npos);
    EXPECT_NE(r.body.find("<p>x &amp; <b>y</b></p>"), std::string::npos);
    EXPECT_EQ(r.effectiveUrl, "https://en.wikipedia.org/wiki/A_%26_B_%3Cc%3E");
}

TEST_F(WikiFetch, RedirectGivesTheTargetTitle) {
    api.addPage("en", "New name", "<p>n</p>");
    api.addRedirect("en", "Old name", "New name");
    // Covers the index.php form of an article address as well. Heading and resulting address
    // follow the title in the answer, not the one that was asked for.
    HttpResult r = fetchWikipediaArticle("https://en.wikipedia.org/w/index.php?title=Old_name");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NE(r.body.find("<h1 id=\"firstHeading\">New name</h1>"), std::string::npos);
    EXPECT_EQ(r.effectiveUrl, "https://en.wikipedia.org/wiki/New_name");
}

TEST_F(WikiFetch, AnswersWithoutArticle) {
    struct Case {
        std::string body;
        std::string error;
    };
    // These answers arrive without an HTTP failure, so the fetch itself has to turn them into a
    // 404. The API's info sentence is used when there is one, otherwise a fixed sentence. An error
    // member wins even beside a usable article, and text given as an object instead of a string
    // does not count as an article.
    const std::vector<Case> cases = {
        {R"({"error":{"code":"missingtitle","info":"The page you specified doesn't exist."}})",
         "Wikipedia could not find this article: The page you specified doesn't exist."},
        {R"({"error":{"code":"missingtitle"}})", "Wikipedia could not find this article: No article text in the API response."},
        {R"({"error":"x","parse":{"title":"T","text":"<p>t</p>"}})",
         "Wikipedia could not find this article: No article text in the API response."},
        {R"({"parse":{"title":"T","text":{"*":"old format"}}})",
         "Wikipedia could not find this article: No article text in the API response."},
        {R"(["parse"])", "Wikipedia could not find this article: No article text in the API response."},
        {"<html>not json</html>", "Wikipedia could not find this article: No article text in the API response."},
        {"", "Wikipedia could not find this article: No article text in the API response."},
    };
    const std::string url = "https://en.wikipedia.org/wiki/Whatever";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The handler refers to the current row, so it is valid only during this pass. Each pass
        // installs a new one before it fetches.
        api.setOverride([&](const FakeWikiApi::Request&) {
            FakeWikiApi::Reply reply;
            reply.body = c.body;
            return std::optional<FakeWikiApi::Reply>(reply);
        });
        HttpResult r = fetchWikipediaArticle(url);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.effectiveUrl, url);
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.contentType, "");
    }
}

TEST_F(WikiFetch, MissingPageFromTheScriptedApi) {
    // Nothing was added to the server, so this is its own answer for an unknown page, not an
    // override.
    HttpResult r = fetchWikipediaArticle("https://en.wikipedia.org/wiki/Nowhere");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.error, "Wikipedia could not find this article: The page you specified doesn't exist.");
}

TEST_F(WikiFetch, ParseWithoutTitleUsesTheUrlTitle) {
    api.setOverride([](const FakeWikiApi::Request&) {
        FakeWikiApi::Reply reply;
        reply.body = R"({"parse":{"text":"<p>t</p>"}})";
        return std::optional<FakeWikiApi::Reply>(reply);
    });
    // With no title in the answer, the one from the address is decoded and its underscores become
    // blanks. Parentheses stay unencoded in the resulting address.
    HttpResult r = fetchWikipediaArticle("https://de.wikipedia.org/wiki/Stra%C3%9Fe_(Begriff)");
    ASSERT_TRUE(r.ok) << r.error;
    // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
    // and the "e" would become part of it.
    EXPECT_NE(r.body.find("<h1 id=\"firstHeading\">Stra\xC3\x9F" "e (Begriff)</h1>"), std::string::npos);
    EXPECT_EQ(r.effectiveUrl, "https://de.wikipedia.org/wiki/Stra%C3%9Fe_(Begriff)");
}

TEST_F(WikiFetch, HttpFailuresNameTheStatus) {
    // Shortens the waiting before repeated requests for as long as the tuning object lives, so it
    // has to stay in scope through the last fetch.
    qb::extract::detail::HttpTuning fast;
    fast.waitSecond = std::chrono::milliseconds(5);
    qb::extract::detail::ScopedHttpTuning tuning(fast);
    api.addPage("en", "Alpha", "<p>a</p>");

    // Only one failure is scripted and the page exists, so a second try would succeed. Getting the
    // 500 back shows that this status is not retried.
    api.failNext(1, 500);
    HttpResult r = fetchWikipediaArticle("https://en.wikipedia.org/wiki/Alpha");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.error, "Wikipedia answered with HTTP 500.");
    EXPECT_NE(r.body, "");  // the API's own answer stays

    // A fifth request would reach the page, so a final 503 shows that the fetch gives up within
    // four tries.
    api.failNext(4, 503);
    r = fetchWikipediaArticle("https://en.wikipedia.org/wiki/Alpha");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.error, "Wikipedia answered with HTTP 503.");

    api.failNext(2, 429, "1");
    // The count runs on through the whole test, so the earlier fetches must be subtracted. Two
    // refusals with 429 and the successful request make three.
    const int before = api.requestCount();
    r = fetchWikipediaArticle("https://en.wikipedia.org/wiki/Alpha");
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(api.requestCount() - before, 3);
}

TEST_F(WikiFetch, TransportFailureKeepsTheLayerSentence) {
    // Replaces the fixture's address with a port on which nothing listens. Status 0 stands for no
    // HTTP answer at all, and the error sentence comes through without a Wikipedia prefix.
    qbtest::ScopedEnv closed{qb::extract::kWikiApiBaseEnv,
                             "http://127.0.0.1:" + std::to_string(qbtest::closedLoopbackPort()) + "/{lang}/w/api.php"};
    HttpResult r = fetchWikipediaArticle("https://en.wikipedia.org/wiki/Alpha");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error, "The connection to the site failed.");
}

TEST_F(WikiFetch, NotAnArticleUrlMakesNoRequest) {
    for (const std::string& url : std::vector<std::string>{"https://example.org/wiki/Alpha", "not a url", "https://en.wikipedia.org/",
                                  "https://en.wikipedia.org/w/index.php"}) {
        SCOPED_TRACE(url);
        HttpResult r = fetchWikipediaArticle(url);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.error, "This is not a Wikipedia article URL: " + url);
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.effectiveUrl, "");
    }
    // Checked once after the loop, so it covers all four addresses: each was refused before
    // anything was sent.
    EXPECT_EQ(api.requestCount(), 0);
}

TEST(WikiApiUrl, PlainLanguageCodesOnly) {
    qbtest::ScopedEnv unset{qb::extract::kWikiApiBaseEnv, ""};
    EXPECT_EQ(qb::extract::wikiApiUrl("en"), "https://en.wikipedia.org/w/api.php");
    EXPECT_EQ(qb::extract::wikiApiUrl("zh-min-nan"), "https://zh-min-nan.wikipedia.org/w/api.php");
    EXPECT_EQ(qb::extract::wikiApiUrl("be-x-old"), "https://be-x-old.wikipedia.org/w/api.php");
    // Twenty letters are the longest code accepted; the list below holds one of twenty-one.
    EXPECT_EQ(qb::extract::wikiApiUrl(std::string(20, 'a')), "https://" + std::string(20, 'a') + ".wikipedia.org/w/api.php");
    // The code becomes part of the host name, so a dot, slash, @ or colon in it could change which
    // host the address names. The last entry passes its length explicitly, since a plain literal
    // would stop at the zero byte and leave the valid code "en".
    for (const std::string& bad : std::vector<std::string>{"", "EN", "-en", "1en", "en.evil.example", "evil.example/", "en/x", "en@x", "en:80",
                                  "e n", std::string(21, 'a'), std::string("en\0x", 4)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(qb::extract::wikiApiUrl(bad), "");
    }
}

TEST(WikiApiUrl, TemplateFromTheEnvironment) {
    // The placeholder appears twice because each occurrence must be filled in. A template does not
    // bypass the check of the code, as the second expectation shows.
    qbtest::ScopedEnv base{qb::extract::kWikiApiBaseEnv, "http://127.0.0.1:9/{lang}/w/api.php?x={lang}"};
    EXPECT_EQ(qb::extract::wikiApiUrl("de"), "http://127.0.0.1:9/de/w/api.php?x=de");
    EXPECT_EQ(qb::extract::wikiApiUrl("de.evil"), "");
}

TEST(FakeWikiApiQuery, PagePropsRedirectsAndMissing) {
    FakeWikiApi api;
    api.addPage("en", "Mercury", "<p>m</p>", {}, true);
    api.addPage("en", "Venus", "<p>v</p>", {{"Mars", 0, true}, {"Talk:Venus", 1, false}});
    api.addRedirect("en", "Morning star", "Venus");
    qbtest::ScopedEnv env{qb::extract::kWikiApiBaseEnv, api.apiBase()};
    // The three titles exercise three paths: "mercury" is normalised to a capital letter,
    // "Morning_star" is redirected to Venus, and "Nope" does not exist. Pages are expected in the
    // order of the titles, so the missing one is at index 2.
    HttpResult r = qb::extract::httpGetJson(
        qb::extract::wikiApiUrl("en") +
            "?action=query&prop=pageprops&ppprop=disambiguation&redirects=1&titles=mercury%7CMorning_star%7CNope"
            "&format=json&formatversion=2",
        nullptr, 20, {});
    ASSERT_TRUE(r.ok) << r.error;
    const auto j = nlohmann::json::parse(r.body);
    EXPECT_EQ(j["query"]["normalized"][0]["to"], "Mercury");
    EXPECT_EQ(j["query"]["redirects"][0]["to"], "Venus");
    EXPECT_TRUE(j["query"]["pages"][0]["pageprops"].contains("disambiguation"));
    EXPECT_EQ(j["query"]["pages"][2]["missing"], true);

    HttpResult links = qb::extract::httpGetJson(
        qb::extract::wikiApiUrl("en") + "?action=parse&page=Venus&prop=text%7Clinks&format=json&formatversion=2",
        nullptr, 20, {});
    const auto l = nlohmann::json::parse(links.body);
    // A link to a page that does not exist is still listed; only its exists flag tells it apart.
    EXPECT_EQ(l["parse"]["links"].size(), 2u);
    EXPECT_EQ(l["parse"]["links"][1]["exists"], false);
}

}  // namespace
