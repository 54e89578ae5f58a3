#include "extract/text/character_references.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/output_text.h"
#include "support/cpu_growth.h"

using qb::extract::detail::decodeCharacterReferences;

namespace {

TEST(CharacterReferences, AreDecodedOnceAsHtmlDecodesThePagesText) {
    struct Case {
        const char* text;
        const char* decoded;
    };
    const Case cases[] = {
        {"Redacci&oacute;n Diario", "Redacción Diario"},
        {"Lindsey O&#039;Donnell", "Lindsey O'Donnell"},
        {"Wohngew&#x00E4;chshaus&#x20;selber&#X20;bauen", "Wohngewächshaus selber bauen"},
        {"Arnault&#8217;s &#8222;LVMH&#8220;", "Arnault’s „LVMH“"},
        {"Ann &amp; Bob", "Ann & Bob"},
        {"&#128512;", "\U0001F600"},
        {"It&#146;s", "It’s"},  // a number that Windows-1252 writes
        {"&#0;|&#xD800;|&#x110000;|&#99999999999999999999;", "\uFFFD|\uFFFD|\uFFFD|\uFFFD"},
        {"&#00000000039;", "'"},
        // Decoded once: what a reference gives starts no other.
        {"Hof &amp;amp; Geschichte", "Hof &amp; Geschichte"},
        {"&amp;#039;", "&#039;"},
        // What is no reference stays as written.
        {"Fish & Chips", "Fish & Chips"},
        {"a &amp b", "a &amp b"},          // no ";"
        {"&#39 and &#x; and &#;", "&#39 and &#x; and &#;"},
        {"&nosuchname; &AMP;", "&nosuchname; &AMP;"},  // names are HTML's, in their case
        {"&&amp;;", "&&;"},
        {"trailing &", "trailing &"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeCharacterReferences(c.text), c.decoded) << c.text;
}

// Every shape of a long text takes time in proportion to it: runs of "&", references cut before
// their ";", numbers of very many digits.
TEST(CharacterReferences, AreDecodedInLinearTime) {
    for (const std::string piece : {"&", "&#", "&#x", "&amp;", "&thetasym", "&#1234567890"}) {
        const std::map<std::size_t, std::string> texts = {{20000, qb::repeatString(piece, 20000)},
                                                          {160000, qb::repeatString(piece, 160000)}};
        const double growth = qbtest::cpuTimeGrowth(
            [&](std::size_t count) { EXPECT_FALSE(decodeCharacterReferences(texts.at(count)).empty()); }, 20000,
            160000);
        EXPECT_LT(growth, 20.0) << piece;
    }
}

}  // namespace
