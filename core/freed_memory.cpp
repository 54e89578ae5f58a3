#include "core/freed_memory.h"

#include <malloc.h>

namespace qb {

bool returnFreedMemory(std::size_t minFreeBytes) {
    // Free bytes in every arena, also those whose pages an earlier trim already gave back.
    if (mallinfo2().fordblks < minFreeBytes) return false;
    malloc_trim(0);
    return true;
}

}  // namespace qb
