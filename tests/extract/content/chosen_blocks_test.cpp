#include "extract/content/chosen_blocks.h"

#include <gtest/gtest.h>

#include <string>

#include "extract/document/dom.h"
#include "extract/document/selector.h"
#include "extract/text/text_utils.h"

using namespace qb::extract::detail;

namespace {

std::string ids(const NodeList& nodes) {
    std::string out;
    for (const xmlNode* node : nodes) out += (out.empty() ? "" : " ") + getAttr(node, "id");
    return out;
}

// The blocks of two choices come in the page's order, each once, and a block inside another chosen
// block goes with it, whichever choice holds which.
TEST(ChosenBlocks, TwoChoicesUniteInThePagesOrder) {
    auto dom = parseHtmlFragment(
        "<div id=\"a\"><p id=\"a1\">One</p><p id=\"a2\">Two</p></div><table id=\"t\"><tr><td id=\"c1\">Three</td>"
        "<td id=\"c2\">Four</td></tr></table><p id=\"e\">Five</p>");
    const auto pick = [&dom](const std::string& list) {
        NodeList nodes;
        for (const std::string& id : splitWords(list)) nodes.push_back(selectFirst(dom->body(), "#" + id));
        return nodes;
    };
    struct Case {
        const char* first;
        const char* second;
        const char* united;
    };
    const Case cases[] = {
        {"c2 e", "a1", "a1 c2 e"},
        {"a2", "a a2", "a"},
        {"c1 c2", "t", "t"},
        {"e c1", "", "c1 e"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(uniteChoices(dom->body(), pick(c.first), pick(c.second))), c.united)
            << c.first << " + " << c.second;
    }
    // The root chosen holds every block.
    EXPECT_EQ(uniteChoices(dom->body(), pick("a"), {dom->body()}), NodeList{dom->body()});
}

}  // namespace
