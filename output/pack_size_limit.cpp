#include "output/pack_size_limit.h"

#include <algorithm>

namespace qb::output::detail {

SizeSearchResult searchImageDrops(std::size_t candidates, double limitBytes,
                                  const std::function<std::string(std::size_t)>& write,
                                  const std::function<std::size_t(std::size_t)>& guess) {
    SizeSearchResult result;
    auto fits = [limitBytes](const std::string& book) {
        return limitBytes <= 0 || static_cast<double>(book.size()) <= limitBytes;
    };
    // Writes book k; remembers it when it is the smallest fitting k so far.
    std::size_t lo = 0;           // largest k known not to fit
    std::size_t hi = candidates;  // smallest k known (or assumed) to fit
    std::string best;
    auto attempt = [&](std::size_t k) {
        ++result.writes;
        std::string book = write(k);
        const bool ok = fits(book);
        if (ok) {
            hi = k;
            best = std::move(book);
        } else {
            lo = k;
            if (k == candidates) best = std::move(book);  // the smallest book there is
        }
        return ok;
    };

    {
        std::string first = write(0);
        ++result.writes;
        if (fits(first) || candidates == 0) {
            result.fits = fits(first);
            result.book = std::move(first);
            return result;
        }
        std::size_t start = std::clamp<std::size_t>(guess(first.size()), 1, candidates);
        if (attempt(start)) {
            // Step down from the guess, doubling the step, until a book does not fit.
            for (std::size_t step = 1; hi - lo > 1;) {
                const std::size_t k = hi > lo + step ? hi - step : lo + 1;
                if (!attempt(k)) break;
                step *= 2;
            }
        } else {
            // Step up from the guess, doubling the step, until a book fits or none can.
            for (std::size_t step = 1; lo < candidates; step *= 2) {
                if (attempt(std::min(lo + step, candidates))) break;
            }
            if (lo == candidates) {
                result.dropped = candidates;
                result.book = std::move(best);
                return result;
            }
        }
    }
    while (hi - lo > 1) attempt(lo + (hi - lo) / 2);
    result.fits = true;
    result.dropped = hi;
    result.book = std::move(best);
    return result;
}

}  // namespace qb::output::detail
