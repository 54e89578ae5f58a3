#pragma once
// Whole reads and writes on a descriptor (a pipe, a socket, a file), going on after short ones
// and interrupted calls.
#include <cstddef>

namespace qb {

// Exactly size bytes into `into`; false at an error or when the other side ends first.
bool readExactly(int fd, void* into, std::size_t size);
// All size bytes of `from`; false at an error.
bool writeExactly(int fd, const void* from, std::size_t size);

}  // namespace qb
