/*
 * Checks how class tokens and elements are judged to be hidden. The first test puts single tokens
 * to the matcher; the second parses one fragment and asks about its elements by id. Being hidden
 * and having a removed tag are separate questions there.
 */
#include <gtest/gtest.h>

#include <string>

#include "extract/document/dom.h"
#include "extract/document/hidden_elements.h"
#include "extract/document/selector.h"

using namespace qb::extract::detail;

namespace {

TEST(HiddenElements, ScreenReaderTokens) {
    struct Case {
        const char* token;
        bool screenReader;
    };
    // Case is ignored and one hyphen or underscore may stand between the words or be left out, but
    // "sr--only" with two fails. "is-sr-only" shows that sr-only does not count after a prefix,
    // while "post-screenreader" does.
    const Case cases[] = {
        {"sr-only", true},
        {"SR_Only", true},
        {"sronly", true},
        {"visually-hidden", true},
        {"visually-hidden-focusable", true},
        {"screen-reader-only", true},
        {"screenreader-text", true},
        {"post-screenreader", true},
        {"sr--only", false},
        {"is-sr-only", false},
        {"screen-reader-text", false},
        {"srx-only", false},
        {"visual-hidden", false},
        {"screenreaders", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isScreenReaderToken(c.token), c.screenReader) << c.token;
}

TEST(HiddenElements, HiddenAndRemovedElements) {
    auto dom = parseHtmlFragment(
        "<p id=a hidden>x</p><p id=b aria-hidden=true>x</p><img id=c aria-hidden=true>"
        "<div id=d role=navigation>x</div><div id=e style='display: none'>x</div><div id=f role=main>x</div>"
        "<p id=g style='color: red'>x</p><aside id=h>x</aside><section id=i>x</section>");
    const auto at = [&dom](const char* id) { return selectFirst(dom->body(), std::string("#") + id); };
    for (const char* id : {"a", "b", "d", "e"}) EXPECT_TRUE(isHiddenElement(at(id))) << id;
    // The image c has the same aria-hidden=true as the paragraph b, yet does not count as hidden.
    for (const char* id : {"c", "f", "g", "h"}) EXPECT_FALSE(isHiddenElement(at(id))) << id;
    EXPECT_TRUE(isRemovedTag(at("h")));
    EXPECT_FALSE(isRemovedTag(at("i")));
}

}  // namespace
