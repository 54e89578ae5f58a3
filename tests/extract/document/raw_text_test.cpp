// The text of script and style elements set aside before the HTML5 parse: exactly the text the
// tokenizer reads as theirs, and none where it reads markup or another element's text.
#include "extract/document/raw_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/output_text.h"

namespace {

using namespace qb::extract::detail;

const std::string kCode = qb::repeatString("if (a < b) { c = '</div>'; } ", 4);  // 116 bytes

std::vector<std::string> setAside(const std::string& html) {
    const std::optional<SetAsideText> aside = setAsideRawText(html);
    if (!aside) return {};
    std::vector<std::string> texts(aside->texts.begin(), aside->texts.end());
    // The markup holds the markers where the texts were, and nothing else changed.
    std::string back = aside->markup;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::size_t at = back.find(setAsideMarker(i));
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) back.replace(at, setAsideMarker(i).size(), texts[i]);
    }
    EXPECT_EQ(back, html);
    return texts;
}

TEST(RawText, TheTextOfScriptsAndStylesGoesAsideWhereTheTokenizerReadsIt) {
    const struct {
        const char* name;
        std::string html;
        std::vector<std::string> aside;
    } cases[] = {
        {"a script and a style", "<script>" + kCode + "</script><p>x<style>" + kCode + "</style>", {kCode, kCode}},
        {"end tags in any case, with blanks or a slash", "<SCRIPT type=x>" + kCode + "</Script >" + "<style>" + kCode + "</style/>",
         {kCode, kCode}},
        {"a longer name ends nothing", "<script>" + kCode + "</scripts>" + kCode + "</script>",
         {kCode + "</scripts>" + kCode}},
        {"short text stays", "<script>var a = 1;</script>", {}},
        {"in a comment", "<!-- <script>" + kCode + "</script> -->", {}},
        {"in a bogus comment", "</ <script>" + kCode + "</script>", {}},
        {"in a quoted value", "<p title=\"<script>\">" + kCode + "</script>", {}},
        {"in an unquoted value", "<p title=<script>>" + kCode + "</script>", {}},
        {"in a textarea", "<textarea><script>" + kCode + "</script></textarea>", {}},
        {"in svg, where it holds markup", "<svg><style>" + kCode + "</style></svg>", {}},
        {"after svg", "<svg></svg><style>" + kCode + "</style>", {kCode}},
        {"a comment opener and a script tag may hide a script",
         "<script>" + kCode + "<!-- <script>" + kCode + "</script>", {}},
        {"a comment opener alone hides none", "<script><!--" + kCode + "//--></script>", {"<!--" + kCode + "//-->"}},
        {"plaintext keeps the rest", "<plaintext><script>" + kCode + "</script>", {}},
        // Its tree could not tell that text from a marker.
        {"a marker's characters in the markup", "<script>" + setAsideMarker(0) + "</script><style>" + kCode + "</style>",
         {}},
        {"a marker's characters anywhere", "<p>" + setAsideMarker(12) + "</p><style>" + kCode + "</style>", {}},
        {"the marker's edges around no number", "<p>\xEE\x80\x80-\xEE\x80\x80</p><style>" + kCode + "</style>",
         {kCode}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(setAside(c.html), c.aside);
    }
}

// A noscript element's content goes, up to its own end tag, as browsers that run scripts read it;
// a noscript tag where the tokenizer reads no tag changes nothing.
TEST(RawText, NoscriptContentGoes) {
    const struct {
        const char* name;
        std::string html;
        std::optional<std::string> left;
    } cases[] = {
        {"an element left open", "<noscript><div id=\"n\"></noscript><p>x</p>", "<noscript></noscript><p>x</p>"},
        {"in the head, any case, to its own end tag", "<NOSCRIPT><style>.a{}</style></b></NoScript ><p>x</p>",
         "<NOSCRIPT></NoScript ><p>x</p>"},
        {"text alone", "<noscript>Turn on scripts.</noscript>", "<noscript></noscript>"},
        {"never closed: the rest is its content", "<noscript><img src=a><p>x</p>", "<noscript>"},
        {"empty", "<noscript></noscript>", std::nullopt},
        {"in a comment", "<!-- <noscript><div></noscript> -->", std::nullopt},
        {"in a script", "<script>var a = '<noscript><div>';</script>", std::nullopt},
        {"in a quoted value", "<p title=\"<noscript>\"><div></p>", std::nullopt},
        {"in svg", "<svg><noscript><g></g></noscript></svg>", std::nullopt},
        {"none", "<p>x</p>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withoutNoscriptContent(c.html), c.left);
    }
}

// The tags and comments written in a title go, its words and its character references stay; a
// "<" that starts no tag is text, and a title in svg or inside a script is none of the page's.
TEST(RawText, TitleTagsGo) {
    const struct {
        const char* name;
        std::string html;
        std::optional<std::string> left;
    } cases[] = {
        {"an italic name", "<title>Review: <i>The Glass Orchard</i></title>", "<title>Review: The Glass Orchard</title>"},
        {"any case, a comment, attributes", "<TITLE>A <EM class=\"x\">b</EM><!-- c --> d</Title >",
         "<TITLE>A b d</Title >"},
        {"a comparison", "<title>a < b and c <= d</title>", std::nullopt},
        {"a lone end mark", "<title>a </ b</title>", std::nullopt},
        {"references to tags", "<title>&lt;details&gt;: the disclosure element</title>", std::nullopt},
        {"a tag never closed", "<title>a <b</title>", std::nullopt},
        {"in svg", "<svg><title>Logo <tspan>x</tspan></title></svg>", std::nullopt},
        {"in a script", "<script>var t = '<title><i>x</i></title>';</script>", std::nullopt},
        {"other text elements", "<textarea><i>x</i></textarea>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withoutTitleTags(c.html), c.left);
    }
}

TEST(RawText, MarkersNameTheirIndexAlone) {
    EXPECT_EQ(setAsideIndex(setAsideMarker(0)), 0u);
    EXPECT_EQ(setAsideIndex(setAsideMarker(1234)), 1234u);
    for (const std::string& text : {std::string(), std::string("12"), " " + setAsideMarker(3), setAsideMarker(3) + " ",
                                   setAsideMarker(3).substr(0, 4)})
        EXPECT_EQ(setAsideIndex(text), std::nullopt) << text;
}

}  // namespace
