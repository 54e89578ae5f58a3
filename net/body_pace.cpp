/*
 * Turns the pace asked of a request body into a deadline, using the general pace calculation of
 * the core.
 */
#include "net/body_pace.h"

#include "core/byte_pace.h"

namespace qb::net::detail {

std::chrono::steady_clock::time_point bodyDeadline(std::chrono::steady_clock::time_point start, uint64_t received,
                                                   const BodyPace& pace) {
    return paceDeadline(start, received, BytePace{pace.grace, pace.bytesPerSecond});
}

}  // namespace qb::net::detail
