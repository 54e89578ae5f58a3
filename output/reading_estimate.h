#pragma once
#include <cstdint>

#include "core/article.h"
#include "core/settings.h"

namespace qb::output {

// Whole minutes of reading and reader pages of an article under a style.
struct ReadingEstimate {
    std::int32_t minutes = 0;
    std::int32_t pages = 1;
};

ReadingEstimate readingEstimate(const Article& article, const StyleSettings& style);

}  // namespace qb::output
