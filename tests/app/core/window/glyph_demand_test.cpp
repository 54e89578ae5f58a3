// The characters drawn against the font atlas: which wait for the next bake, which are in use,
// how a full atlas is filled again from what the last frames drew, and that a screen showing the
// same characters makes no bake again.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/core/window/glyph_demand.h"

using qb::app::GlyphDemand;

namespace {

// A demand whose fonts have every character.
std::unique_ptr<GlyphDemand> everyCharacterCovered(std::size_t bound = GlyphDemand::kMaxInUse) {
    auto demand = std::make_unique<GlyphDemand>(bound);
    GlyphDemand::CharacterSet all;
    all.set();
    demand->setCovered(all);
    return demand;
}

// n Chinese characters from first on.
std::u16string run(char16_t first, std::size_t n) {
    std::u16string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(first + i));
    return s;
}

bool inUse(const GlyphDemand& demand, char16_t c) {
    return std::binary_search(demand.inUse().begin(), demand.inUse().end(), c);
}

bool allInUse(const GlyphDemand& demand, const std::u16string& characters) {
    return std::all_of(characters.begin(), characters.end(), [&](char16_t c) { return inUse(demand, c); });
}

// One frame drawing the characters (those in use from the atlas, the others lacking), then the
// step between frames: true when the atlas is to be baked again.
bool frame(GlyphDemand& demand, const std::u16string& characters) {
    for (char16_t c : characters) demand.note(c, inUse(demand, c));
    demand.endFrame();
    return demand.take();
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
        demand->note(c.c, false);
        demand->endFrame();
        EXPECT_EQ(demand->pending(), c.waits);
        EXPECT_EQ(demand->take(), c.waits);
        EXPECT_EQ(demand->inUse().size(), c.waits ? 1u : 0u);
    }
}

TEST(GlyphDemand, ACharacterNoFontHasOrInUseAlreadyMakesNoBake) {
    GlyphDemand demand;
    GlyphDemand::CharacterSet fonts;
    fonts.set(0x5C4F);  // 屏
    demand.setCovered(fonts);
    // One no font has never waits, frame after frame; nor one the atlas has (its own ranges).
    for (int i = 0; i < 3; ++i) {
        demand.note(0x2F00, false);
        demand.note(0x00E9, true);
        demand.endFrame();
        EXPECT_FALSE(demand.pending());
    }
    demand.note(0x5C4F, false);
    demand.note(0x5C4F, false);
    demand.endFrame();
    ASSERT_TRUE(demand.pending());
    EXPECT_TRUE(demand.take());
    EXPECT_EQ(demand.inUse(), std::vector<char16_t>{0x5C4F});
    // Drawn again (the atlas still lacks it, say): nothing new.
    demand.note(0x5C4F, false);
    demand.endFrame();
    EXPECT_FALSE(demand.pending());
    EXPECT_FALSE(demand.take());
    // Other fonts: one they have waits.
    fonts.set(0x2F00);
    demand.setCovered(fonts);
    demand.note(0x5C4F, true);
    demand.note(0x2F00, false);
    demand.endFrame();
    EXPECT_TRUE(demand.take());
    EXPECT_EQ(demand.inUse(), (std::vector<char16_t>{0x2F00, 0x5C4F}));
}

// An atlas with room takes every new character and keeps those drawn before; one a character
// short of room holds what the last frame drew and fills up from the frame before it.
TEST(GlyphDemand, AFullAtlasIsFilledAgainFromWhatTheLastFramesDrew) {
    constexpr std::size_t kBound = 10;
    const std::u16string first = run(0x4E00, 5);
    struct Case {
        const char* what;
        std::size_t next;  // new characters drawn after the first five
        bool keepsAllFirst;
    };
    const Case cases[] = {
        {"room for all", kBound - first.size(), true},
        {"one too many", kBound - first.size() + 1, false},
        {"more than the bound alone", kBound + 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto demand = everyCharacterCovered(kBound);
        ASSERT_TRUE(frame(*demand, first));
        const std::u16string next = run(0x6000, c.next);
        EXPECT_TRUE(frame(*demand, next));
        EXPECT_EQ(demand->inUse().size(), std::min(first.size() + c.next, kBound));
        EXPECT_EQ(allInUse(*demand, first), c.keepsAllFirst);
        // What the last frame drew comes first, in the order drawn; the frame before fills the rest.
        EXPECT_TRUE(allInUse(*demand, next.substr(0, kBound)));
        if (c.next < kBound) {
            EXPECT_TRUE(allInUse(*demand, first.substr(0, kBound - c.next)));
        }
        // The same screen again: nothing waits, nothing is baked.
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(frame(*demand, next));
            EXPECT_FALSE(demand->pending());
        }
    }
}

TEST(GlyphDemand, ACharacterLeftOutIsTakenInAgainWhenDrawnAgain) {
    auto demand = everyCharacterCovered(8);
    const std::u16string old = run(0x4E00, 8), now = run(0x6000, 8);
    ASSERT_TRUE(frame(*demand, old));
    ASSERT_TRUE(frame(*demand, now));
    EXPECT_TRUE(allInUse(*demand, now));
    EXPECT_FALSE(frame(*demand, now));
    // The old article shown again.
    EXPECT_TRUE(frame(*demand, old));
    EXPECT_TRUE(allInUse(*demand, old));
    EXPECT_FALSE(frame(*demand, old));
    // And back and forth.
    EXPECT_TRUE(frame(*demand, now));
    EXPECT_TRUE(allInUse(*demand, now));
}

// A screen showing more than the bound: those in use that it shows stay, new ones join in the
// order drawn, the rest waits no more until the screen changes.
TEST(GlyphDemand, AScreenShowingMoreThanTheBoundKeepsItAndBakesOnce) {
    auto demand = everyCharacterCovered(10);
    const std::u16string shown = run(0x4E00, 4);
    ASSERT_TRUE(frame(*demand, shown));
    const std::u16string screen = run(0x6000, 3) + shown + run(0x6003, 9);  // 16 characters
    EXPECT_TRUE(frame(*demand, screen));
    EXPECT_TRUE(allInUse(*demand, shown));
    EXPECT_TRUE(allInUse(*demand, run(0x6000, 6)));
    EXPECT_EQ(demand->inUse().size(), 10u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(frame(*demand, screen));
        EXPECT_FALSE(demand->pending());
    }
    // Scrolled: one the atlas lacked now draws first... and finds room where one left the screen.
    const std::u16string scrolled = run(0x6006, 6) + run(0x6000, 3) + shown.substr(1);
    EXPECT_TRUE(frame(*demand, scrolled));
    EXPECT_TRUE(allInUse(*demand, scrolled.substr(0, 1)));
    EXPECT_FALSE(frame(*demand, scrolled));
    // The screen changes without a place for anyone left out: a look, no bake.
    const std::u16string same = scrolled + run(0x600C, 1);
    const std::vector<char16_t> before = demand->inUse();
    EXPECT_FALSE(frame(*demand, same));
    EXPECT_EQ(demand->inUse(), before);
    EXPECT_FALSE(frame(*demand, same));
    EXPECT_FALSE(demand->pending());
}

TEST(GlyphDemand, TheBoundIsTheWindowsUnlessATestAsksForASmallerOne) {
    EXPECT_EQ(GlyphDemand().maxInUse(), GlyphDemand::kMaxInUse);
    EXPECT_EQ(GlyphDemand(GlyphDemand::kMaxInUse + 1).maxInUse(), GlyphDemand::kMaxInUse);
    struct Case {
        const char* value;
        std::size_t bound;
    };
    const Case cases[] = {
        {nullptr, GlyphDemand::kMaxInUse}, {"", GlyphDemand::kMaxInUse},    {"0", GlyphDemand::kMaxInUse},
        {"1", 1},                          {"40", 40},                      {"6000", 6000},
        {"6001", GlyphDemand::kMaxInUse}, {"40x", GlyphDemand::kMaxInUse}, {"-5", GlyphDemand::kMaxInUse},
        {"99999999999999999999999", GlyphDemand::kMaxInUse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        EXPECT_EQ(qb::app::glyphBoundFrom(c.value), c.bound);
    }
}

TEST(GlyphDemand, TheWindowsBoundHoldsFromBothSides) {
    for (const std::size_t extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        auto demand = everyCharacterCovered();
        const std::u16string article = run(0x4E00, GlyphDemand::kMaxInUse + extra);
        EXPECT_TRUE(frame(*demand, article));
        ASSERT_EQ(demand->inUse().size(), GlyphDemand::kMaxInUse);
        EXPECT_EQ(demand->inUse().back(), 0x4E00 + GlyphDemand::kMaxInUse - 1);
        EXPECT_FALSE(frame(*demand, article));
        // Full: a new character drawn alone comes in.
        EXPECT_TRUE(frame(*demand, u"\u0915"));
        EXPECT_TRUE(inUse(*demand, 0x0915));
        EXPECT_EQ(demand->inUse().size(), GlyphDemand::kMaxInUse);
    }
}

}  // namespace
