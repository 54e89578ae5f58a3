#pragma once
#include "output/epub_package.h"

namespace qbtest {

// A book clock stopped at 2023-11-14T22:13:20Z whose every new UUID is
// 0a1b2c3d-0000-4000-8000-00000000abcd, so whole books compare byte for byte.
qb::output::BookClock fixedBookClock();

}  // namespace qbtest
