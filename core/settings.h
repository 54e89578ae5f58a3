#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/article.h"
#include "core/pack.h"

namespace qb {

// Named sets of stylesheet numbers.
enum class StylePreset : std::int32_t {
    compact = 0,
    comfortable = 1,
    large = 2,
    reference = 3,
};

// What the renderers do with tables. Stored as "keep", "linearize" or "drop".
enum class TableHandling : std::int32_t {
    keep = 0,
    linearize = 1,
    drop = 2,
};

// Stylesheet and image settings; the defaults are the comfortable preset.
struct StyleSettings {
    StylePreset preset = StylePreset::comfortable;
    std::int32_t fontSizePercent = 100;
    double marginEm = 0.8;
    double lineHeight = 1.45;
    double paragraphSpacingEm = 0.6;
    std::int32_t imageMaxWidthPx = 480;
    bool grayscaleImages = true;
    bool keepLinks = true;
    bool hyphenate = false;
    TableHandling tableHandling = TableHandling::keep;
    std::int32_t imageQuality = 85;  // 1 to 100
    std::string customCss;

    bool operator==(const StyleSettings&) const = default;
};

// The style plus what a book contains; taken by every renderer and book builder.
struct BuildOptions {
    StyleSettings style;
    bool includeImages = true;
    bool includeCover = true;
    bool includeSourceNote = true;

    bool operator==(const BuildOptions&) const = default;
};

// How output file names are made.
struct FilenameSettings {
    std::string template_ = "{title}";  // "template" is a keyword; stored under "template"
    std::int32_t maxLength = 80;
    bool lowercase = false;
    std::string spaceReplacement;
};

// The web front end served for this program: the first origin the helper server accepts.
inline constexpr const char* kWebFrontEndOrigin = "https://quillbeam.app";

// The whole user configuration; a default record is a fresh installation.
struct Settings {
    StyleSettings style;
    FilenameSettings filename;
    bool includeImages = true;
    bool includeCover = true;
    bool includeSourceNote = true;
    ExtractOptions extract;
    std::string defaultDeviceId;
    bool cacheImages = true;
    bool helperServerEnabled = true;
    std::int32_t helperPort = 8134;  // 1 to 65535
    std::vector<std::string> helperAllowedOrigins = {kWebFrontEndOrigin, "http://localhost",
                                                     "http://127.0.0.1"};
    std::string lastExportDir;
    PackLimits packLimits;
};

// The five output formats; the key doubles as the file extension.
enum class OutputFormat : std::int32_t {
    epub = 0,
    html = 1,
    txt = 2,
    md = 3,
    zip = 4,
};

// One rendered file.
struct OutputFile {
    std::string fileName;
    std::string mimeType;
    std::string data;
    OutputFormat format = OutputFormat::epub;
    std::int32_t pages = 0;
    std::int32_t imageCount = 0;              // distinct image sources the file holds
    std::vector<LeftOutImage> leftOutImages;  // sources it had bytes for but could not use
};

// "compact", "comfortable", "large" or "reference"; "comfortable" for any other value.
std::string stylePresetName(StylePreset preset);
std::optional<StylePreset> parseStylePreset(const std::string& key);

// "epub", "html", "txt", "md" or "zip"; "epub" for any other value.
std::string outputFormatName(OutputFormat format);
// The file extension without the dot; same words and fallback as outputFormatName.
std::string formatExtension(OutputFormat format);
std::optional<OutputFormat> parseOutputFormat(const std::string& key);
// The format's MIME type; "application/octet-stream" for any other value.
std::string mimeTypeFor(OutputFormat format);

}  // namespace qb
