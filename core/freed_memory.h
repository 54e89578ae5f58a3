#pragma once
// Handing the heap's freed memory back to the system once a large piece of work has ended.
#include <cstddef>

namespace qb {

// How much must lie free in the heap before it is worth handing back.
inline constexpr std::size_t kFreedMemoryWorthReturning = std::size_t{32} << 20;

// Gives the pages of freed heap memory back to the system (malloc_trim) when at least
// minFreeBytes lie free in the heap, as after a large job; true when it trimmed. Takes a
// while after a large job (a second for a gigabyte in small pieces): call it off the
// user-interface thread.
bool returnFreedMemory(std::size_t minFreeBytes = kFreedMemoryWorthReturning);

}  // namespace qb
