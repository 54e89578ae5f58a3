/*
 * Checks which links of an article's body become candidates for a web pack. Each link is resolved
 * against the root address, or the article's own source address when no root is given, then
 * normalised, filtered by kind and host, and merged with its repeats. The order of the body is
 * kept, and the list is cut at a multiple of the article limit.
 */
#include "spider/web_links.h"

#include "spider/candidates.h"

#include <gtest/gtest.h>

namespace {

namespace sp = qb::spider;

qb::Article article(const std::string& body, const std::string& sourceUrl = "") {
    qb::Article a;
    a.bodyHtml = body;
    a.sourceUrl = sourceUrl;
    return a;
}

const std::string kBody =
    "<p><a href=\"#top\">top</a> <a href=\"\">empty</a> <a href=\"  \">blank</a>"
    " <a href=\"/story\">back to the root</a> <a href=\"https://www.site.test/story/\">root with www</a>"
    " <a href=\"/files/report.pdf\">pdf</a> <a href=\"mailto:a@site.test\">mail</a>"
    " <a href=\"next?utm_source=feed\">  Next\n  story </a> <a href=\"/next\">next again</a>"
    " <a href=\"https://www.site.test/other\">www other</a> <a href=\"https://news.site.test/x\">sub</a>"
    " <a href=\"https://elsewhere.test/y\">elsewhere</a> <a href=\"/pic\"><img src=\"p.png\"/></a></p>";

TEST(WebLinks, SameSiteLinksInBodyOrder) {
    qb::PackLimits limits;
    // The article's source URL names another host on purpose: a root URL that is given takes
    // precedence over it.
    const auto list = sp::collectWebLinks(article(kBody, "https://ignored.test/x"), "https://site.test/story", limits);
    // The www host counts as the same site but keeps its www in the key, while the news subdomain
    // is left out. Without its tracking parameter, "next?utm_source=feed" equals "/next", so the
    // two make one entry titled by the first.
    EXPECT_EQ(qbtest::candidateKeys(list), (std::vector<std::string>{"https://site.test/next", "https://www.site.test/other",
                                                    "https://site.test/pic"}));
    EXPECT_EQ(list[0].title, "Next story");
    // The link holds only a picture, so the URL serves as its title.
    EXPECT_EQ(list[2].title, "https://site.test/pic");
    for (const auto& c : list) {
        EXPECT_EQ(c.url, c.key);
        EXPECT_EQ(c.depth, 1);
        EXPECT_EQ(c.parentKey, "https://site.test/story");
        // The count stays 1 even for /next, which the body links to twice.
        EXPECT_EQ(c.linkCount, 1);
        EXPECT_FALSE(c.selected || c.disambiguation || c.redirect || c.manual);
    }
}

TEST(WebLinks, AnyHostWhenNotLimitedAndSourceUrlAsBase) {
    qb::PackLimits limits;
    limits.sameDomainOnly = false;
    const auto list = sp::collectWebLinks(article(kBody, "https://site.test/story"), "", limits);
    EXPECT_EQ(qbtest::candidateKeys(list), (std::vector<std::string>{"https://site.test/next", "https://www.site.test/other",
                                                    "https://news.site.test/x", "https://elsewhere.test/y",
                                                    "https://site.test/pic"}));
}

TEST(WebLinks, NoBaseMeansNoHostPasses) {
    qb::PackLimits limits;
    // Without a base there is no host to compare with, so even an absolute link is dropped.
    EXPECT_TRUE(sp::collectWebLinks(article("<a href=\"https://a.test/x\">x</a>"), "", limits).empty());
    limits.sameDomainOnly = false;
    // With the host check off the absolute link passes, but "/rel" has nothing to be resolved
    // against.
    EXPECT_EQ(qbtest::candidateKeys(sp::collectWebLinks(article("<a href=\"https://a.test/x\">x</a><a href=\"/rel\">r</a>"), "", limits)),
              (std::vector<std::string>{"https://a.test/x"}));
}

TEST(WebLinks, AtMostFiveTimesMaxArticles) {
    std::string body;
    // 150 links exceed the cap of 5 * 20 = 100, so the last one kept is p99.
    for (int i = 0; i < 150; ++i) body += "<a href=\"/p" + std::to_string(i) + "\">p</a>";
    qb::PackLimits limits;
    limits.maxArticles = 20;
    auto list = sp::collectWebLinks(article(body), "https://site.test/", limits);
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list[99].key, "https://site.test/p99");
    // A limit of zero still lets one link through, since the cap has a floor of 1.
    limits.maxArticles = 0;
    EXPECT_EQ(sp::collectWebLinks(article(body), "https://site.test/", limits).size(), 1u);
}

}  // namespace
