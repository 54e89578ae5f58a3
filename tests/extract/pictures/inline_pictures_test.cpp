// Inline pictures kept out of pages while their book is made: each data: address once on disk,
// a short stand-in in the pages meanwhile, and the addresses back in them after.
#include <gtest/gtest.h>

#include "extract/document/dom.h"
#include "extract/pictures/image_fetch.h"
#include "extract/pictures/inline_pictures.h"
#include "support/test_images.h"

namespace {

using qb::extract::InlinePictures;

// The body as the pack's rewriting writes it: parsed and written out again.
std::string written(const std::string& body) {
    const auto dom = qb::extract::detail::parseHtmlFragment(body);
    return qb::extract::detail::innerXml(dom->body());
}

std::string img(const std::string& src) { return "<img src=\"" + src + "\" alt=\"\"/>"; }

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

const std::string kRed = qbtest::dataUrl("image/png", qbtest::solidPng(40, 30, 200, 0, 0));
const std::string kBlue = "DATA:image/png;base64," + qbtest::dataUrl("image/png", qbtest::solidPng(40, 30, 0, 0, 200)).substr(22);
const std::string kWeb = "https://pictures.test/a.png";

// A picture a page shows three times, and another page again, is held once under one short
// stand-in; web sources and the word "data:" in the text stay; putting back gives the page again.
TEST(InlinePictures, EachAddressLeavesThePagesOnceAndComesBack) {
    qb::Article article;
    article.bodyHtml = written("<p>A table of data: rows.</p>" + img(kRed) + img(kBlue) + "<figure>" + img(kRed) +
                               "<figcaption>Red</figcaption></figure>" + img(kWeb) + img(kRed));
    article.images = {{kRed, "Red"}, {kBlue, "Blue"}, {kWeb, ""}};
    const qb::Article before = article;

    InlinePictures pictures;
    pictures.takeOut(article);
    EXPECT_EQ(pictures.count(), 2u);
    ASSERT_EQ(article.images.size(), 3u);
    const std::string red = article.images[0].src;
    const std::string blue = article.images[1].src;
    EXPECT_TRUE(pictures.isStandIn(red));
    EXPECT_TRUE(pictures.isStandIn(blue));
    EXPECT_NE(red, blue);
    EXPECT_LT(red.size(), 80u);
    EXPECT_EQ(article.images[2].src, kWeb);
    EXPECT_EQ(article.images[0].alt, "Red");
    EXPECT_EQ(occurrences(article.bodyHtml, red), 3u);
    EXPECT_EQ(occurrences(article.bodyHtml, blue), 1u);
    EXPECT_EQ(occurrences(article.bodyHtml, "base64"), 0u);
    EXPECT_EQ(occurrences(article.bodyHtml, "data: rows"), 1u);
    EXPECT_EQ(occurrences(article.bodyHtml, kWeb), 1u);
    EXPECT_EQ(pictures.address(red), kRed);
    EXPECT_EQ(pictures.address(blue), kBlue);
    EXPECT_EQ(pictures.original(red), kRed);
    EXPECT_EQ(pictures.address(kWeb), "");
    EXPECT_EQ(pictures.original(kWeb), kWeb);

    std::string page = written("<p>Again.</p>" + img(kRed));
    EXPECT_TRUE(pictures.takeOut(page));
    EXPECT_EQ(occurrences(page, red), 1u);
    EXPECT_EQ(pictures.count(), 2u);

    pictures.putBack(article);
    EXPECT_EQ(article.bodyHtml, before.bodyHtml);
    ASSERT_EQ(article.images.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(article.images[i].src, before.images[i].src) << i;
    EXPECT_TRUE(pictures.putBack(page));
    EXPECT_EQ(page, written("<p>Again.</p>" + img(kRed)));
}

// Bodies with nothing to take out or put back are left byte for byte, written as they came; the
// stand-ins of other pictures are not these pictures' own.
TEST(InlinePictures, WhatIsNotTheirsStaysAsItIs) {
    InlinePictures pictures;
    InlinePictures others;
    std::string theirs = written(img(kRed));
    ASSERT_TRUE(others.takeOut(theirs));
    const std::string standIn = others.standIn(kRed);
    EXPECT_FALSE(pictures.isStandIn(standIn));
    EXPECT_EQ(pictures.original(standIn), standIn);

    struct Case {
        const char* name;
        std::string body;
    };
    for (const Case& c : {Case{"no picture", "<p>Plain<br>text &amp; more"},
                          Case{"data: in the text only", "<p>The data: column</p><img src='" + kWeb + "'>"},
                          Case{"data: on a link", "<p><a href='data:text/plain,a'>a</a></p>"},
                          Case{"another's stand-in", theirs}}) {
        SCOPED_TRACE(c.name);
        std::string body = c.body;
        EXPECT_FALSE(pictures.takeOut(body));
        EXPECT_FALSE(pictures.putBack(body));
        EXPECT_EQ(body, c.body);
    }
    EXPECT_EQ(pictures.count(), 0u);
}

// The fetch has a stand-in's bytes from its address, keyed by the stand-in; an address that holds
// nothing fails as it would inline.
TEST(InlinePictures, TheFetchDecodesAStandInFromItsAddress) {
    InlinePictures pictures;
    qb::Article article;
    article.images = {{kRed, ""}, {kBlue, ""}, {"data:image/png,", ""}};
    pictures.takeOut(article);
    const qb::extract::ImageFetch fetched =
        qb::extract::fetchImagesWithReasons(article, nullptr, nullptr, {}, &pictures);
    ASSERT_EQ(fetched.images.size(), 2u);
    EXPECT_EQ(fetched.images.at(article.images[0].src), qbtest::solidPng(40, 30, 200, 0, 0));
    EXPECT_EQ(fetched.images.at(article.images[1].src), qbtest::solidPng(40, 30, 0, 0, 200));
    ASSERT_EQ(fetched.failures.size(), 1u);
    EXPECT_EQ(fetched.failures[0].source, article.images[2].src);
    EXPECT_EQ(fetched.failures[0].reason, "The data address holds no bytes.");
}

}  // namespace
