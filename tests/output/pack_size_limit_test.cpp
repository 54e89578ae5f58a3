/*
 * Checks the search for the fewest images to drop so that a book fits a size limit. Each test
 * hands searchImageDrops a writer that returns a string of a chosen length and a callback that
 * returns a chosen guess, so sizes and guesses are under full control. The first test compares the
 * answer with a plain linear scan, the second bounds how many writes the search may cost.
 */
#include "output/pack_size_limit.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using qb::output::detail::searchImageDrops;

namespace {

// The first k whose size fits, as writing k = 0, 1, 2, ... in turn finds it; -1 when none.
int firstFitting(const std::vector<std::size_t>& sizes, double limit) {
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        if (limit <= 0 || static_cast<double>(sizes[k]) <= limit) return static_cast<int>(k);
    }
    return -1;
}

}  // namespace

TEST(PackSizeLimit, FindsTheSameCountAsDroppingOneAtATime) {
    // sizes[k]: the book with k pages' images left out; never larger than with fewer.
    const std::vector<std::size_t> sizes = {1000, 900, 900, 700, 650, 400, 390, 100};
    const std::size_t m = sizes.size() - 1;
    for (int limit : {0, 1000, 999, 900, 899, 700, 651, 650, 400, 395, 390, 101, 100, 99, 50}) {
        // Guesses 0, m + 1 and m + 2 lie outside the useful range 1 to m; a bad guess may cost
        // writes but must not change the answer.
        for (std::size_t guess = 0; guess <= m + 2; ++guess) {
            std::vector<std::size_t> written;
            const auto r = searchImageDrops(
                m, limit,
                [&](std::size_t k) {
                    written.push_back(k);
                    return std::string(sizes[k], 'x');
                },
                [&](std::size_t first) {
                    EXPECT_EQ(first, sizes[0]);
                    return guess;
                });
            const int expected = firstFitting(sizes, limit);
            const std::string where = "limit " + std::to_string(limit) + " guess " + std::to_string(guess);
            EXPECT_EQ(r.fits, expected >= 0) << where;
            // When nothing fits, the result is the book with all m dropped: for limit 99 that is 7
            // and 100 bytes. Limit 899 gives 3, past both sizes of 900.
            EXPECT_EQ(r.dropped, expected >= 0 ? static_cast<std::size_t>(expected) : m) << where;
            ASSERT_LT(r.dropped, sizes.size()) << where;
            EXPECT_EQ(r.book.size(), sizes[r.dropped]) << where;
            EXPECT_EQ(r.writes, static_cast<int>(written.size()));
            ASSERT_FALSE(written.empty()) << where;
            EXPECT_EQ(written.front(), 0u);
            // A set as large as the list means no count was written twice.
            EXPECT_EQ(std::set<std::size_t>(written.begin(), written.end()).size(), written.size()) << where;
            if (limit <= 0 || limit >= 1000) {
                EXPECT_EQ(r.writes, 1) << where;
            }
        }
    }
}

TEST(PackSizeLimit, AGoodGuessTakesThreeWritesABadOneAFewMore) {
    const std::size_t n = 1000;
    for (std::size_t answer : {std::size_t{1}, std::size_t{2}, std::size_t{500}, std::size_t{999}, n}) {
        for (std::size_t guess : {answer, answer + 1, answer - 1, std::size_t{1}, n}) {
            int writes = 0;
            // The limit is exactly the size at answer: for 500 it is 5010, while 499 dropped gives
            // 5020.
            const auto r = searchImageDrops(
                n, 10.0 * static_cast<double>(n - answer) + 10,
                [&](std::size_t k) {
                    ++writes;
                    return std::string(10 * (n - k) + 10, 'x');
                },
                [&](std::size_t) { return guess; });
            EXPECT_TRUE(r.fits);
            EXPECT_EQ(r.dropped, answer);
            // Proving 500 takes writes at 0, 500 and 499. For answer 1 the neighbour below is 0
            // itself, so three are not demanded.
            if (guess == answer && answer > 1) {
                EXPECT_EQ(writes, 3) << answer;
            }
            EXPECT_LE(writes, 24) << answer << " " << guess;
        }
    }
    // No candidate: one write, and it does not fit.
    const auto none = searchImageDrops(0, 5, [](std::size_t) { return std::string(6, 'x'); }, [](std::size_t) { return 0; });
    EXPECT_FALSE(none.fits);
    EXPECT_EQ(none.writes, 1);
    EXPECT_EQ(none.book.size(), 6u);
}
