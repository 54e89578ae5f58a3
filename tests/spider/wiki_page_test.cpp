#include "spider/wiki_page.h"

#include "extract/wiki/wiki_api.h"
#include "support/fake_wiki_api.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>


namespace {

namespace sp = qb::spider;
using qbtest::FakeWikiApi;

class FetchWikiPage : public ::testing::Test {
protected:
    // Declared before env because members are built in order and env needs the fake's address.
    FakeWikiApi api;
    qbtest::ScopedEnv env{qb::extract::kWikiApiBaseEnv, api.apiBase()};

    // Turns the thrown message into a value, so a fetch that wrongly succeeds shows up as a text
    // mismatch. Exceptions outside runtime_error pass through to the test framework.
    std::string failureOf(const std::string& url) {
        try {
            sp::fetchWikiPage(url, nullptr, {});
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(no failure)";
    }
};

TEST_F(FetchWikiPage, WrapsTheParsedTextOfTheRedirectTarget) {
    api.addPage("de", "Grand Canal & Co/2", "<div class=\"mw-parser-output\"><p>x</p></div>");
    api.addRedirect("de", "Old", "Grand Canal & Co/2");
    const sp::WikiPage page = sp::fetchWikiPage("https://de.m.wikipedia.org/wiki/Old", nullptr, {});
    // The mobile host label is dropped, and & and / are percent-encoded here, whereas the HTML
    // below needs &amp; and leaves the slash alone.
    EXPECT_EQ(page.url, "https://de.wikipedia.org/wiki/Grand_Canal_%26_Co%2F2");
    EXPECT_EQ(page.html,
              "<!DOCTYPE html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>Grand Canal &amp; Co/2 - Wikipedia"
              "</title></head><body><h1 id=\"firstHeading\">Grand Canal &amp; Co/2</h1><div id=\"mw-content-text\" "
              "lang=\"de\"><div class=\"mw-parser-output\"><p>x</p></div></div></body></html>");
    // One request is enough: redirects=1 leaves following "Old" to the API.
    ASSERT_EQ(api.requestCount(), 1);
    EXPECT_EQ(api.requests()[0].target,
              "/de/w/api.php?action=parse&page=Old&prop=text%7Cdisplaytitle&redirects=1&disableeditsection=1"
              "&format=json&formatversion=2");
}

TEST_F(FetchWikiPage, AnswerShapes) {
    // Empty text is still an article. With no title in the answer the heading comes from the URL,
    // and a host without a language means en.
    api.answerAll(R"({"parse":{"text":""}})");
    const sp::WikiPage page = sp::fetchWikiPage("https://wikipedia.org/wiki/Grand_Canal", nullptr, {});
    EXPECT_EQ(page.url, "https://en.wikipedia.org/wiki/Grand_Canal");
    EXPECT_NE(page.html.find("<h1 id=\"firstHeading\">Grand Canal</h1><div id=\"mw-content-text\" lang=\"en\"></div>"),
              std::string::npos);

    // The detail after the colon is the error's info, else its code, else "unknown". A text that
    // is an object counts as missing.
    const std::pair<std::string, std::string> failures[] = {
        {R"({"parse":{"text":{"*":"x"}}})", "Wikipedia could not find this article: No article text in the API response."},
        {R"({"query":{}})", "Wikipedia could not find this article: No article text in the API response."},
        {R"({"error":{"code":"missingtitle","info":"The page you specified doesn't exist."}})",
         "Wikipedia could not find this article: The page you specified doesn't exist."},
        {R"({"error":{"code":"invalidtitle"}})", "Wikipedia could not find this article: invalidtitle"},
        {R"({"error":true})", "Wikipedia could not find this article: unknown"},
        {"not json", "Wikipedia sent a response that is not JSON."},
    };
    for (const auto& [body, text] : failures) {
        api.answerAll(body);
        EXPECT_EQ(failureOf("https://en.wikipedia.org/wiki/X"), text) << body;
    }
    // The HTTP status is judged before the body, so "gone" never reaches the message.
    api.answerAll(R"({"error":{"info":"gone"}})", 404);
    EXPECT_EQ(failureOf("https://en.wikipedia.org/wiki/X"), "Wikipedia answered with HTTP 404.");
}

TEST_F(FetchWikiPage, OtherTextIsNoArticleUrl) {
    for (const char* text : {"https://example.com/wiki/Foo", "just words", "https://en.wikipedia.org/"})
        EXPECT_EQ(failureOf(text), std::string("This is not a Wikipedia article URL: ") + text);
    // Rejected input must fail before anything is sent.
    EXPECT_EQ(api.requestCount(), 0);
}

}  // namespace
