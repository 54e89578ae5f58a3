/*
 * Joins a count and its noun; only exactly 1 takes `one`.
 */
#include "core/count_text.h"

namespace qb {

std::string countOf(std::int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace qb
