#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace qb::output::detail {

// The smallest count k of candidates (in their order) whose images, left out, give a book
// that fits, found by writing as few books as the search needs. write(k) gives the book with
// the first k candidates' images left out. Every write's size is not larger than the one
// with one candidate fewer, so the first fitting k is the same as writing k = 0, 1, 2, ...
// in turn would find.
struct SizeSearchResult {
    std::size_t dropped = 0;
    bool fits = false;
    std::string book;  // the book of `dropped`, or the last book written when none fits
    int writes = 0;
};

SizeSearchResult searchImageDrops(std::size_t candidates, double limitBytes,
                                  const std::function<std::string(std::size_t)>& write);

}  // namespace qb::output::detail
