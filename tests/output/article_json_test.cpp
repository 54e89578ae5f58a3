/*
 * Checks the JSON text that articleJson writes for an article: which members appear and in what
 * order, the exact layout of a full article, and what becomes of broken UTF-8 or an unknown input
 * kind. The tests build an Article by hand, turn it into text and compare either that text or the
 * document parsed from it. The last one feeds the text to articleFromJson, so writer and reader
 * are held to the same member names and shapes.
 */
#include "output/article_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

#include "core/json_forms.h"

using qb::Article;
using qb::output::articleJson;

namespace {

// An ordered_json object iterates in insertion order, which after parsing is the order of the
// text. The plain json type sorts its keys, so it could not show the order the writer chose.
std::vector<std::string> keysOf(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

}  // namespace

TEST(ArticleJson, SparseArticleKeepsTheAlwaysMembersInOrder) {
    Article a;
    a.id = "abc";
    // An empty language leaves its member out, while the empty title and capturedAt are still
    // written as "".
    a.language = "";
    const std::string text = articleJson(a);
    const auto doc = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(keysOf(doc), (std::vector<std::string>{"id", "title", "capturedAt", "tags", "bodyHtml", "toc",
                                                     "images", "wordCount", "inputKind"}));
    EXPECT_EQ(doc["title"], "");
    EXPECT_EQ(doc["capturedAt"], "");
    EXPECT_TRUE(doc["tags"].is_array() && doc["tags"].empty());
    // Searched in the raw text because the parsed document no longer shows whether an empty array
    // was written on one line.
    EXPECT_NE(text.find("\"tags\": []"), std::string::npos);
    EXPECT_NE(text.find("\"toc\": []"), std::string::npos);
    EXPECT_NE(text.find("\"images\": []"), std::string::npos);
    EXPECT_TRUE(doc["wordCount"].is_number_integer());
    EXPECT_EQ(doc["wordCount"], 0);
    EXPECT_EQ(doc["inputKind"], "html");
    // Guards the substr below: with fewer than two characters, size() - 2 would wrap round and
    // substr would throw.
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 2), "}\n");
}

TEST(ArticleJson, FullArticleExactText) {
    Article a;
    a.id = "id-1";
    a.title = "Café 東京";
    a.author = "Ann";
    a.publishedAt = "2024-03-05";
    a.capturedAt = "2024-03-06T10:00:00Z";
    a.sourceUrl = "https://example.org/a";
    a.siteName = "Example";
    a.excerpt = "Short";
    a.language = "fr";
    a.tags = {"x", "y"};
    a.bodyHtml = "<p>Hi \"there\"</p>";
    a.toc = {{"", 2, "Intro"}};
    a.images = {{"https://example.org/i.png", ""}, {"b.jpg", "B"}};
    a.wordCount = 2;
    a.inputKind = qb::InputKind::wikipedia;
    const std::string expected = R"({
  "id": "id-1",
  "title": "Café 東京",
  "author": "Ann",
  "publishedAt": "2024-03-05",
  "capturedAt": "2024-03-06T10:00:00Z",
  "sourceUrl": "https://example.org/a",
  "siteName": "Example",
  "excerpt": "Short",
  "language": "fr",
  "tags": [
    "x",
    "y"
  ],
  "bodyHtml": "<p>Hi \"there\"</p>",
  "toc": [
    {
      "id": "",
      "level": 2,
      "text": "Intro"
    }
  ],
  "images": [
    {
      "src": "https://example.org/i.png"
    },
    {
      "src": "b.jpg",
      "alt": "B"
    }
  ],
  "wordCount": 2,
  "inputKind": "wikipedia"
}
)";
    EXPECT_EQ(articleJson(a), expected);
}

TEST(ArticleJson, InvalidUtf8AndUnknownKindDoNotFail) {
    Article a;
    // The literal is split because a hex escape takes in every hex digit after it: the b would
    // otherwise become part of \xFF.
    a.bodyHtml = "a\xFF" "b";
    // A lead byte whose second byte is absent; it comes out as one U+FFFD, the bytes EF BF BD.
    a.title = "\xC3";
    a.inputKind = static_cast<qb::InputKind>(42);
    std::string text;
    ASSERT_NO_THROW(text = articleJson(a));
    const auto doc = nlohmann::json::parse(text);
    EXPECT_EQ(doc["bodyHtml"], "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(doc["title"], "\xEF\xBF\xBD");
    EXPECT_EQ(doc["inputKind"], "html");
}

TEST(ArticleJson, RoundTripsThroughTheStoredArticleReader) {
    Article a;
    a.id = "r";
    a.title = "T";
    a.tags = {"one"};
    a.toc = {{"h", 3, "Head"}};
    a.images = {{"s.png", "alt"}};
    a.wordCount = 123;
    a.inputKind = qb::InputKind::markdown;
    a.author = "Ann";
    a.sourceUrl = "https://example.org/";
    const Article back = qb::articleFromJson(nlohmann::json::parse(articleJson(a)));
    EXPECT_EQ(back.id, a.id);
    EXPECT_EQ(back.title, a.title);
    EXPECT_EQ(back.author, a.author);
    EXPECT_EQ(back.sourceUrl, a.sourceUrl);
    EXPECT_EQ(back.tags, a.tags);
    ASSERT_EQ(back.toc.size(), 1u);
    EXPECT_EQ(back.toc[0].level, 3);
    EXPECT_EQ(back.toc[0].text, "Head");
    ASSERT_EQ(back.images.size(), 1u);
    EXPECT_EQ(back.images[0].alt, "alt");
    EXPECT_EQ(back.wordCount, 123);
    EXPECT_EQ(back.inputKind, qb::InputKind::markdown);
}
