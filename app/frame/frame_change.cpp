/*
 * Folds a frame's draw data into one 64-bit number, list by list in draw order, by feeding raw
 * bytes to a running Hasher, so that equal data gives equal hashes.
 */
#include "app/frame/frame_change.h"

#include <imgui.h>

namespace qb::app {

namespace {

// FNV-1a over bytes.
struct Hasher {
    std::uint64_t value = 1469598103934665603ull;
    void add(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            value ^= p[i];
            value *= 1099511628211ull;
        }
    }
    // Hashes the object's bytes as they lie in memory, so T must have no padding, and a pointer
    // counts by its address, not its target.
    template <class T>
    void add(const T& v) {
        add(&v, sizeof v);
    }
};

}  // namespace

std::uint64_t drawDataHash(const ImDrawData& data) {
    Hasher h;
    h.add(data.DisplayPos);
    h.add(data.DisplaySize);
    h.add(data.FramebufferScale);
    h.add(data.CmdListsCount);
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        h.add(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
        h.add(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            h.add(cmd.ClipRect);
            h.add(cmd.TextureId);
            h.add(cmd.VtxOffset);
            h.add(cmd.IdxOffset);
            h.add(cmd.ElemCount);
            // Only whether a callback is set counts, not which one.
            h.add(cmd.UserCallback != nullptr);
        }
    }
    return h.value;
}

}  // namespace qb::app
