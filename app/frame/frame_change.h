#pragma once
// Tells whether a frame's draw data differs from the last one shown, so that an unchanged
// frame is not rendered and swapped again (software OpenGL under X spends most of an idle
// window's time there).
#include <cstdint>

struct ImDrawData;

namespace qb::app {

// A hash of everything a frame draws: display size and scale, vertices, indices and draw
// commands (clip rectangles, textures, ranges).
std::uint64_t drawDataHash(const ImDrawData& data);

}  // namespace qb::app
