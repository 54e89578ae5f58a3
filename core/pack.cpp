/*
 * Translates the pack enums to text keys and back, and counts the pictures a pack's book asks for.
 * States and phases index a key table by their numeric value and fall back to its first key when
 * out of range. Parsing has no such fallback: an unknown key gives an empty result.
 */
#include "core/pack.h"

#include <algorithm>
#include <array>

namespace qb {

namespace {

// Entry i names the enumerator of value i, so the order must follow the enum's.
constexpr std::array<const char*, 5> kStateKeys = {"queued", "fetching", "done", "failed", "skipped"};
constexpr std::array<const char*, 7> kPhaseKeys = {"idle",     "scanning", "fetching", "building",
                                                   "complete", "failed",   "cancelled"};

}  // namespace

std::string packKindName(PackKind kind) { return kind == PackKind::web ? "web" : "wikipedia"; }

std::optional<PackKind> parsePackKind(const std::string& key) {
    if (key == "wikipedia") return PackKind::wikipedia;
    if (key == "web") return PackKind::web;
    return std::nullopt;
}

std::string packPageStateName(PackPageState state) {
    auto v = static_cast<std::int32_t>(state);
    if (v < 0 || v >= static_cast<std::int32_t>(kStateKeys.size())) return "queued";
    return kStateKeys[static_cast<std::size_t>(v)];
}

std::optional<PackPageState> parsePackPageState(const std::string& key) {
    for (std::size_t i = 0; i < kStateKeys.size(); ++i) {
        if (key == kStateKeys[i]) return static_cast<PackPageState>(i);
    }
    return std::nullopt;
}

std::size_t askedPictures(const Pack& pack) {
    std::size_t pages = 0;
    for (const PackPage& page : pack.pages)
        if (page.state == PackPageState::done && page.article) ++pages;
    // A negative limit counts as 0, as the cast would otherwise make it huge; 3 fetched pages at 2
    // each give 6.
    return pages * static_cast<std::size_t>(std::max(0, pack.limits.maxImagesPerArticle));
}

std::string packPhaseName(PackPhase phase) {
    auto v = static_cast<std::int32_t>(phase);
    if (v < 0 || v >= static_cast<std::int32_t>(kPhaseKeys.size())) return "idle";
    return kPhaseKeys[static_cast<std::size_t>(v)];
}

}  // namespace qb
