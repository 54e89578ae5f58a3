#pragma once
// The custom interface font: whether a file can be baked as one, and the user's choice of it.
#include <cstdint>
#include <map>
#include <string>

namespace qb::app {

class App;

// Font files larger than this are refused before they are read.
inline constexpr std::uint64_t kMaxFontFileBytes = 64ull << 20;

// Why a file cannot be the interface font; none when it can.
enum class FontFileProblem { none, unreadable, notRegular, tooLarge, notFont };

// Reads the file (a regular one of at most kMaxFontFileBytes) and checks that it is a
// TrueType/OpenType font or collection whose tables all lie inside it, so that baking it
// cannot fail or read past it.
FontFileProblem checkFontFile(const std::string& path);
// The file's bytes when checkFontFile finds nothing wrong, else empty; the finding in *problem.
std::string readFontFile(const std::string& path, FontFileProblem* problem = nullptr);

// Font files read once (readFontFile) and kept, so that the atlas is baked again, at another
// size or with more characters, without reading a file.
class FontFileCache {
public:
    // The bytes of the file (empty when it is no usable font, why in *problem); stable until
    // clear().
    const std::string& bytes(const std::string& path, FontFileProblem* problem = nullptr);
    // The next use reads the files again.
    void clear() { files_.clear(); }

private:
    struct Entry {
        std::string bytes;
        FontFileProblem problem = FontFileProblem::none;
    };
    std::map<std::string, Entry> files_;
};

// "Cannot use the font PATH: why."
std::string fontFileRefusal(const std::string& path, FontFileProblem problem);

// The chosen file becomes the custom font when it is usable (fonts rebuilt, preferences saved);
// otherwise the log and an error toast say why, and the font in use stays the choice.
bool chooseCustomFont(App& app, const std::string& path);

}  // namespace qb::app
