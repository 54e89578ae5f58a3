#pragma once
// A count with its noun, as the program's texts show one.
#include <cstdint>
#include <string>

namespace qb {

// The count and the noun: "1 article", "0 articles", "3 articles".
std::string countOf(std::int64_t count, const char* one, const char* many);

}  // namespace qb
