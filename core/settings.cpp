/*
 * Maps style presets and output formats to text keys and back, and formats to MIME types. Lookups
 * index a table by the enumerator's numeric value, with a fixed fallback outside it; parsing
 * searches the same key tables.
 */
#include "core/settings.h"

#include <array>

namespace qb {

namespace {

constexpr std::array<const char*, 4> kPresetKeys = {"compact", "comfortable", "large", "reference"};
// Must keep the order of kMimeTypes, as a format indexes both: 3 is "md" here and "text/markdown"
// there.
constexpr std::array<const char*, 5> kFormatKeys = {"epub", "html", "txt", "md", "zip"};
constexpr std::array<const char*, 5> kMimeTypes = {"application/epub+zip", "text/html", "text/plain",
                                                   "text/markdown", "application/zip"};

template <typename Enum, std::size_t N>
std::optional<Enum> parseKey(const std::array<const char*, N>& keys, const std::string& key) {
    for (std::size_t i = 0; i < N; ++i) {
        // The match is exact, case included: "html" gives value 1, "HTML" nothing.
        if (key == keys[i]) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

}  // namespace

std::string stylePresetName(StylePreset preset) {
    auto v = static_cast<std::int32_t>(preset);
    // The fallback is the key at index 1, not the first.
    if (v < 0 || v >= static_cast<std::int32_t>(kPresetKeys.size())) return "comfortable";
    return kPresetKeys[static_cast<std::size_t>(v)];
}

std::optional<StylePreset> parseStylePreset(const std::string& key) {
    return parseKey<StylePreset>(kPresetKeys, key);
}

std::string outputFormatName(OutputFormat format) {
    auto v = static_cast<std::int32_t>(format);
    if (v < 0 || v >= static_cast<std::int32_t>(kFormatKeys.size())) return "epub";
    return kFormatKeys[static_cast<std::size_t>(v)];
}

// The key doubles as the extension, without a dot, so changing one changes the other.
std::string formatExtension(OutputFormat format) { return outputFormatName(format); }

std::optional<OutputFormat> parseOutputFormat(const std::string& key) {
    return parseKey<OutputFormat>(kFormatKeys, key);
}

std::string mimeTypeFor(OutputFormat format) {
    auto v = static_cast<std::int32_t>(format);
    // Out of range gives the generic binary type, though outputFormatName would say "epub".
    if (v < 0 || v >= static_cast<std::int32_t>(kMimeTypes.size())) return "application/octet-stream";
    return kMimeTypes[static_cast<std::size_t>(v)];
}

}  // namespace qb
