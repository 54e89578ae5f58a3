// The characters drawn that the font atlas lacks: which wait for the next rebuild, which are
// remembered as tried, and the bound on how many join the atlas.
#include <gtest/gtest.h>

#include <memory>

#include "app/core/window/glyph_demand.h"

using qb::app::GlyphDemand;

namespace {

// A demand whose fonts have every character.
std::unique_ptr<GlyphDemand> everyCharacterCovered() {
    auto demand = std::make_unique<GlyphDemand>();
    GlyphDemand::CharacterSet all;
    all.set();
    demand->setCovered(all);
    return demand;
}

TEST(GlyphDemand, OnlyCharactersAFontCanDrawWaitAndControlAndPrivateUseNeverDo) {
    struct Case {
        const char* what;
        char32_t c;
        bool waits;
    };
    const Case cases[] = {
        {"last control character", 0x1F, false},   {"space", 0x20, true},
        {"delete", 0x7F, false},                   {"last C1 control", 0x9F, false},
        {"no-break space", 0xA0, true},            {"Devanagari ka", 0x0915, true},
        {"Hebrew alef", 0x05D0, true},             {"Arabic alef", 0x0627, true},
        {"before the surrogates", 0xD7FF, true},   {"first surrogate", 0xD800, false},
        {"first stand-in", 0xE000, false},         {"last stand-in", 0xF8FF, false},
        {"CJK compatibility ideograph", 0xF900, true}, {"last 16-bit", 0xFFFF, true},
        {"past 16 bits (emoji)", 0x1F600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto demand = everyCharacterCovered();
        demand->note(c.c);
        EXPECT_EQ(demand->pending(), c.waits);
        EXPECT_EQ(demand->take(), c.waits);
        EXPECT_EQ(demand->inUse().size(), c.waits ? 1u : 0u);
    }
}

TEST(GlyphDemand, ACharacterIsTriedOnceSoNoneMakesTheAtlasRebuildAgain) {
    GlyphDemand demand;
    GlyphDemand::CharacterSet fonts;
    fonts.set(0x5C4F);  // 屏
    demand.setCovered(fonts);
    // One no font has: noted, remembered, never waits.
    for (int frame = 0; frame < 3; ++frame) {
        demand.note(0x2F00);
        EXPECT_FALSE(demand.pending());
    }
    demand.note(0x5C4F);
    demand.note(0x5C4F);
    ASSERT_TRUE(demand.pending());
    EXPECT_TRUE(demand.take());
    EXPECT_EQ(demand.inUse(), std::vector<char16_t>{0x5C4F});
    // Drawn again (the atlas still lacks it, say): nothing new.
    demand.note(0x5C4F);
    EXPECT_FALSE(demand.pending());
    EXPECT_FALSE(demand.take());
    // Other fonts: what was tried and not in use is tried again.
    fonts.set(0x2F00);
    demand.setCovered(fonts);
    demand.note(0x5C4F);
    demand.note(0x2F00);
    EXPECT_TRUE(demand.take());
    EXPECT_EQ(demand.inUse(), (std::vector<char16_t>{0x2F00, 0x5C4F}));
}

TEST(GlyphDemand, AtMostTheBoundJoinsTheAtlasInOrderOfArrival) {
    for (const std::size_t extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        auto demand = everyCharacterCovered();
        const char32_t first = 0x4E00;
        for (char32_t c = first; c < first + GlyphDemand::kMaxInUse + extra; ++c) demand->note(c);
        EXPECT_TRUE(demand->take());
        ASSERT_EQ(demand->inUse().size(), GlyphDemand::kMaxInUse);
        EXPECT_EQ(demand->inUse().back(), first + GlyphDemand::kMaxInUse - 1);
        // Full: a new character is tried and dropped, and waits no more.
        demand->note(0x0915);
        EXPECT_TRUE(demand->pending());
        EXPECT_FALSE(demand->take());
        demand->note(0x0915);
        EXPECT_FALSE(demand->pending());
    }
}

}  // namespace
