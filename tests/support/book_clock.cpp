/*
 * Builds the book clock from two constant lambdas, so repeated readings never differ.
 */
#include "support/book_clock.h"

namespace qbtest {

qb::output::BookClock fixedBookClock() {
    return {[] { return std::chrono::system_clock::from_time_t(1700000000); },
            [] { return std::string("0a1b2c3d-0000-4000-8000-00000000abcd"); }};
}

}  // namespace qbtest
