#include "core/freed_memory.h"

#include <malloc.h>

#include <mutex>

namespace qb {

bool returnFreedMemory(std::size_t minFreeBytes) {
    // One caller at a time: under a sanitizer that replaces malloc, the C library's own heap is
    // first set up by whichever of these calls comes first, and that set-up is not thread-safe
    // (a second job ending at the same moment would read a half-made arena).
    static std::mutex oneAtATime;
    const std::lock_guard<std::mutex> lock(oneAtATime);
    // Free bytes in every arena, also those whose pages an earlier trim already gave back.
    if (mallinfo2().fordblks < minFreeBytes) return false;
    malloc_trim(0);
    return true;
}

}  // namespace qb
