#include "output/pack_size_limit.h"

namespace qb::output::detail {

SizeSearchResult searchImageDrops(std::size_t candidates, double limitBytes,
                                  const std::function<std::string(std::size_t)>& write) {
    SizeSearchResult result;
    auto fits = [limitBytes](const std::string& book) {
        return limitBytes <= 0 || static_cast<double>(book.size()) <= limitBytes;
    };
    auto attempt = [&](std::size_t k) {
        ++result.writes;
        return write(k);
    };

    result.book = attempt(0);
    if (fits(result.book)) {
        result.fits = true;
        return result;
    }
    if (candidates == 0) return result;
    std::string all = attempt(candidates);
    if (!fits(all)) {
        result.book = std::move(all);
        result.dropped = candidates;
        return result;
    }
    // write(lo) does not fit, write(hi) does.
    std::size_t lo = 0;
    std::size_t hi = candidates;
    std::string best = std::move(all);
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        std::string book = attempt(mid);
        if (fits(book)) {
            hi = mid;
            best = std::move(book);
        } else {
            lo = mid;
        }
    }
    result.fits = true;
    result.dropped = hi;
    result.book = std::move(best);
    return result;
}

}  // namespace qb::output::detail
