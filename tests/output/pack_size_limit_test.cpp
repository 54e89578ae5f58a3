#include "output/pack_size_limit.h"

#include <gtest/gtest.h>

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
    std::vector<int> limits = {0, 1000, 999, 900, 899, 700, 651, 650, 400, 395, 390, 101, 100, 99, 50};
    for (int limit : limits) {
        std::vector<std::size_t> written;
        const auto r = searchImageDrops(sizes.size() - 1, limit, [&](std::size_t k) {
            written.push_back(k);
            return std::string(sizes[k], 'x');
        });
        const int expected = firstFitting(sizes, limit);
        EXPECT_EQ(r.fits, expected >= 0) << limit;
        if (expected >= 0) {
            EXPECT_EQ(r.dropped, static_cast<std::size_t>(expected)) << limit;
            EXPECT_EQ(r.book.size(), sizes[r.dropped]) << limit;
        } else {
            EXPECT_EQ(r.book.size(), sizes.back());
        }
        EXPECT_EQ(r.writes, static_cast<int>(written.size()));
        EXPECT_EQ(written.front(), 0u);
        if (limit <= 0 || limit >= 1000) {
            EXPECT_EQ(r.writes, 1) << limit;
        }
    }
}

TEST(PackSizeLimit, ManyCandidatesTakeFewWrites) {
    const std::size_t n = 1000;
    for (std::size_t answer : {std::size_t{1}, std::size_t{2}, std::size_t{500}, std::size_t{999}, n}) {
        int writes = 0;
        const auto r = searchImageDrops(n, 10.0 * static_cast<double>(n - answer) + 10, [&](std::size_t k) {
            ++writes;
            return std::string(10 * (n - k) + 10, 'x');
        });
        EXPECT_TRUE(r.fits);
        EXPECT_EQ(r.dropped, answer);
        EXPECT_LE(writes, 13);
    }
    // No candidate: one write, and it does not fit.
    const auto none = searchImageDrops(0, 5, [](std::size_t) { return std::string(6, 'x'); });
    EXPECT_FALSE(none.fits);
    EXPECT_EQ(none.writes, 1);
    EXPECT_EQ(none.book.size(), 6u);
}
