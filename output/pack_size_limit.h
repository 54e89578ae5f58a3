#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace qb::output::detail {

// The result of searching for how many pages must lose their images.
struct SizeSearchResult {
    std::size_t dropped = 0;
    bool fits = false;
    std::string book;  // the book of `dropped`, or the last book written when none fits
    int writes = 0;
};

// The smallest count k of candidates (in their order) whose images, left out, give a book
// that fits, found by writing as few books as it can. write(k) gives the book with the first
// k candidates' images left out; a book is never larger than the one with one candidate
// fewer, so the first fitting k is the one that writing k = 0, 1, 2, ... in turn would find.
// guess(size of the first book) is where the search starts looking; a good guess takes three
// writes, a bad one a few more. A limit of 0 or below means no limit: one write.
SizeSearchResult searchImageDrops(std::size_t candidates, double limitBytes,
                                  const std::function<std::string(std::size_t)>& write,
                                  const std::function<std::size_t(std::size_t)>& guess);

}  // namespace qb::output::detail
