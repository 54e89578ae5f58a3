/*
 * Pins the fallback titles derived from a file path, from the first line of text and from HTML
 * headings, by comparing exact output strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "extract/metadata/fallback_titles.h"

using namespace qb::extract::detail;

namespace {

TEST(FallbackTitles, FromPath) {
    // Only the last suffix goes, and `.reference` stays whole. `.hidden` counts as all suffix,
    // leaving nothing. The lone byte E9 must come out as UTF-8 C3 A9.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\docs\\my_great__article.HTML", "my great article"},
        {"notes.reference", "notes.reference"},
        {"/home/u/archive.tar.gz", "archive.tar"},
        {"", ""},
        {"dir/.hidden", ""},
        {"Caf\xe9.txt", "Caf\xc3\xa9"},
    };
    for (const auto& [path, title] : cases) EXPECT_EQ(titleFromPath(path), title) << path;
}

TEST(FallbackTitles, FromFirstLine) {
    const std::string long121(121, 'x');
    // The input is 127 characters, over the 120 limit. The first 117 are 110 letters plus 7
    // spaces, and those spaces must go before "..." is added.
    const std::string spaced = std::string(110, 'a') + "       " + std::string(10, 'b');
    // A line of bare `#` marks is skipped, not returned as an empty title.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\n\n## Hello world\nbody", "Hello world"},
        {"###\n#\t Title\r\n", "Title"},
        {"  \n", ""},
        {"", ""},
        {long121, std::string(117, 'x') + "..."},
        {std::string(120, 'y'), std::string(120, 'y')},
        {spaced, std::string(110, 'a') + "..."},
        {"Caf\xe9\nnext", "Caf\xc3\xa9"},
    };
    for (const auto& [text, title] : cases) EXPECT_EQ(titleFromFirstLine(text), title) << text;
}

TEST(FallbackTitles, FirstHeading) {
    // Document order wins over heading level, so the h3 beats the later h1.
    EXPECT_EQ(firstHeadingText("<p>x</p><h3> Third\n level </h3><h1>One</h1>"), "Third level");
    EXPECT_EQ(firstHeadingText("<p>none</p>"), "");
}

}  // namespace
