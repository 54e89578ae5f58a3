#pragma once
// Sorted tables of code point ranges and the test whether a code point lies in one.
#include <algorithm>
#include <cstddef>
#include <iterator>

namespace qb::detail {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// True when cp lies in one of the ranges, which are sorted and do not overlap.
template <std::size_t N>
bool inRanges(const CodePointRange (&ranges)[N], char32_t cp) {
    const CodePointRange* after = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                                                   [](char32_t c, const CodePointRange& r) { return c < r.first; });
    return after != std::begin(ranges) && cp <= std::prev(after)->last;
}

}  // namespace qb::detail
