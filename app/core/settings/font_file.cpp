/*
 * Decides whether a file can serve as the interface font and records the user's choice of it. The
 * table directory is checked against the file size before stb_truetype parses the bytes, and a
 * failure is reduced to one FontFileProblem value. readFontFile does this work for both the cache
 * and checkFontFile, which chooseCustomFont relies on. Choosing only stores the path and sets
 * dirty flags on the App; no atlas is built here.
 */
#include "app/core/settings/font_file.h"

#include <stb_truetype.h>

#include <cstddef>
#include <utility>

#include "app/core/app.h"
#include "app/core/labels.h"
#include "core/helpers.h"

namespace qb::app {

namespace {

// Reads a big-endian number; the caller must know that at + 3 is inside the string. The uint8_t
// cast comes before widening because char may be signed, and a byte such as 0xF0 would then fill
// the higher bits with ones.
std::uint32_t be32(const std::string& b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

// The table directory at offset: every table inside the file.
bool tablesInside(const std::string& b, std::size_t offset) {
    if (offset + 12 > b.size()) return false;
    const std::size_t count = (std::size_t(std::uint8_t(b[offset + 4])) << 8) | std::uint8_t(b[offset + 5]);
    // A 12-byte header is followed by one 16-byte record per table, so 10 tables at offset 0 need
    // 12 + 160 = 172 bytes.
    if (count == 0 || offset + 12 + count * 16 > b.size()) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = offset + 12 + i * 16;
        // Table positions count from the start of the file, even in a collection, so offset is not
        // added. The 64-bit sum of two 32-bit values cannot wrap.
        const std::uint64_t start = be32(b, entry + 8);
        const std::uint64_t length = be32(b, entry + 12);
        if (start + length > b.size()) return false;
    }
    return true;
}

bool isFont(const std::string& bytes) {
    if (bytes.size() < 12) return false;
    std::size_t offset = 0;
    if (bytes.compare(0, 4, "ttcf") == 0) {
        if (bytes.size() < 16 || be32(bytes, 8) == 0) return false;
        offset = be32(bytes, 12);  // the first font of the collection, the one ImGui bakes
    }
    // This must come before the stb_truetype calls, which get a pointer but no length.
    if (!tablesInside(bytes, offset)) return false;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (stbtt_GetFontOffsetForIndex(data, 0) != static_cast<int>(offset)) return false;
    stbtt_fontinfo info;
    return stbtt_InitFont(&info, data, static_cast<int>(offset)) != 0;
}

}  // namespace

std::string readFontFile(const std::string& path, FontFileProblem* problem) {
    FileRefusal refusal = FileRefusal::none;
    std::string bytes = readRegularFile(path, kMaxFontFileBytes, &refusal);
    FontFileProblem found = FontFileProblem::unreadable;
    switch (refusal) {
    case FileRefusal::none:
        found = isFont(bytes) ? FontFileProblem::none : FontFileProblem::notFont;
        break;
    case FileRefusal::notRegular:
        found = FontFileProblem::notRegular;
        break;
    case FileRefusal::tooLarge:
        found = FontFileProblem::tooLarge;
        break;
    case FileRefusal::unreadable:
        break;
    }
    if (problem) *problem = found;
    // Bytes that were read but are no font are dropped too, so a caller can take an empty result
    // as a refusal.
    if (found != FontFileProblem::none) bytes.clear();
    return bytes;
}

const std::string& FontFileCache::bytes(const std::string& path, FontFileProblem* problem) {
    auto found = files_.find(path);
    if (found == files_.end()) {
        // Refusals are stored like successes, so a path that failed is not read again before
        // clear(). Map entries do not move when others are added, which keeps returned references
        // valid.
        Entry entry;
        entry.bytes = readFontFile(path, &entry.problem);
        found = files_.emplace(path, std::move(entry)).first;
    }
    if (problem) *problem = found->second.problem;
    return found->second.bytes;
}

FontFileProblem checkFontFile(const std::string& path) {
    FontFileProblem problem = FontFileProblem::none;
    readFontFile(path, &problem);
    return problem;
}

std::string fontFileRefusal(const std::string& path, FontFileProblem problem) {
    std::string why;
    switch (problem) {
    case FontFileProblem::none:
        return "";
    case FontFileProblem::unreadable:
        why = "the file cannot be read";
        break;
    case FontFileProblem::notRegular:
        why = "not a regular file";
        break;
    case FontFileProblem::tooLarge:
        why = "larger than " + formatBytes(kMaxFontFileBytes);
        break;
    case FontFileProblem::notFont:
        why = "not a font file";
        break;
    }
    return "Cannot use the font " + path + ": " + why + ".";
}

bool chooseCustomFont(App& app, const std::string& path) {
    const FontFileProblem problem = checkFontFile(path);
    // A refused path returns before the preferences are touched.
    if (problem != FontFileProblem::none) {
        const std::string refusal = fontFileRefusal(path, problem);
        app.log(refusal);
        app.toast(2, refusal);
        return false;
    }
    app.uiPrefs.custom_font_path = path;
    app.fontsDirty = true;
    app.markPrefsDirty();
    return true;
}

}  // namespace qb::app
