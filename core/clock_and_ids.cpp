/*
 * Formats UTC times to the second and makes random version-4 UUIDs. Each thread owns its generator
 * and seeds it on first use, so newUuid needs no lock.
 */
#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>

#include "core/helpers.h"

namespace qb {

std::string formatIso8601(std::chrono::system_clock::time_point when) {
    // The cast truncates toward zero, so half a second before 1970 gives 1970-01-01T00:00:00Z.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string nowIso8601() { return formatIso8601(std::chrono::system_clock::now()); }

namespace {

std::mt19937_64& threadGenerator() {
    thread_local std::mt19937_64 gen;
    thread_local bool seeded = false;
    if (!seeded) {
        // Several words of the random device: one 32-bit seed makes collisions between
        // short-lived threads likely once many ids exist.
        std::random_device rd;
        std::array<std::uint32_t, 8> words{};
        for (auto& w : words) w = rd();
        std::seed_seq seq(words.begin(), words.end());
        gen.seed(seq);
        seeded = true;
    }
    return gen;
}

}  // namespace

std::string newUuid() {
    auto& gen = threadGenerator();
    const auto draw = [&gen] { return static_cast<std::uint32_t>(gen() >> 32); };
    const std::uint32_t d1 = draw();
    const std::uint32_t d2 = draw();
    const std::uint32_t d3 = draw();
    const std::uint32_t d4 = draw();
    char buf[40];
    // The fixed bits leave 122 random ones: 0x4000 sets the version digit to 4, and 0x8000 over 14
    // bits makes the variant digit 8, 9, a or b. With d2 = 0x12345678 the second and third groups
    // are "1234-4678".
    std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%04x%08x", d1, d2 >> 16, 0x4000u | (d2 & 0x0FFFu),
                  0x8000u | ((d3 >> 16) & 0x3FFFu), d3 & 0xFFFFu, d4);
    return buf;
}

}  // namespace qb
