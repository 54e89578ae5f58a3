/*
 * Compares each limit with its expected default through non-fatal checks, so one run reports every
 * value that differs.
 */
#pragma once
#include <gtest/gtest.h>

#include "core/pack.h"

// Every limit at its default value.
inline void expectDefaultLimits(const qb::PackLimits& l) {
    EXPECT_EQ(l.depth, 1);
    EXPECT_EQ(l.maxArticles, 20);
    EXPECT_EQ(l.maxImagesPerArticle, 2);
    EXPECT_EQ(l.maxTotalEpubSizeMB, 25);
    EXPECT_EQ(l.requestDelayMs, 500);
    EXPECT_FALSE(l.includeReferences);
    EXPECT_FALSE(l.includeInfobox);
    EXPECT_TRUE(l.sameDomainOnly);
}
