// Formatting start tags that an HTML5 parse would keep to open again beside three of their name
// are left out before the parse, their text kept; the parse's own ends of what it opens again
// (end tags, a new link, table cells and the like) are followed, so that ordinary markup keeps
// every tag.
#include "extract/document/formatting_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/output_text.h"
#include "extract/document/attribute_limit.h"

namespace {

using namespace qb::extract::detail;

// The markup as it goes to the parse: "" when it goes as it is.
std::string bounded(const std::string& markup) {
    const std::optional<BoundedMarkup> out = boundAttributes(markup);
    return out ? out->html : "";
}

TEST(FormattingList, AFourthOfANameLeftOpenIsLeftOut) {
    const struct {
        const char* name;
        std::string markup;
        std::string parsed;
    } cases[] = {
        {"bold left open in each paragraph", "<p><b>1<p><b>2<p><b>3<p><b>4<p><b>5", "<p><b>1<p><b>2<p><b>3<p>4<p>5"},
        {"attributes do not tell them apart", "<font color=red>1<font color=blue>2<font size=3>3<font face=x>4",
         "<font color=red>1<font color=blue>2<font size=3>34"},
        {"written self-closed", "<b/><b/><b/><b/>x", "<b/><b/><b/>x"},
        {"left open after a closed table", "<b><b><b><table><tr><td>x</td></tr></table><b>y", "<b><b><b><table><tr><td>x</td></tr></table>y"},
        {"in a table cell, counted from the cell", "<b><b><b><table><tr><td><b><b><b><b>x</table>",
         "<b><b><b><table><tr><td><b><b><b>x</table>"},
        {"in a cell of a table in a cell, counted from the inner cell",
         "<table><tr><td><table><tr><td><b><b><b></table><b>x</td></tr></table>",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bounded(c.markup), c.parsed);
    }
}

TEST(FormattingList, WhatTheParseClosesIsNotCounted) {
    const struct {
        const char* name;
        std::string markup;
    } cases[] = {
        {"closed by its end tag", qb::repeatString("<p><b>bold</b> text</p>", 10)},
        {"nested and closed", "<b>1<b>2<b>3</b></b></b><b>4<b>5<b>6</b></b></b>"},
        {"a new link closes the one left open", qb::repeatString("<p><a href=\"/x\">link", 10)},
        {"each cell ends what was left open in it", "<table>" + qb::repeatString("<tr><td><b>x<td><b>y", 5) + "</table>"},
        {"a caption too", "<table>" + qb::repeatString("<caption><b>x</caption>", 5) + "</table>"},
        {"and an object", qb::repeatString("<object><b>x</object>", 5)},
        {"other names count apart", "<b>1<i>2<u>3<s>4<em>5<strong>6<font>7<tt>8<big>9<small>10<code>11<nobr>12"},
        {"formatting in a script is text", "<script>" + qb::repeatString("'<b>'", 5) + "</script>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bounded(c.markup), "");
    }
}

}  // namespace
