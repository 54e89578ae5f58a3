#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/article.h"
#include "core/helpers.h"

namespace qb::app {

// The kind an article file's extension (lower case, without the dot) names: markdown for md
// and markdown, html for htm, html and xhtml, text for txt; none for any other.
std::optional<InputKind> articleKindOf(const std::string& extension);

// The raw input of an article file whose bytes the caller has read: the kind from the
// extension (md/markdown, htm/html/xhtml, txt), else sniffed from the bytes (a sniffed URL
// counts as text); the file name is the path's last component. Touches no file.
RawInput readArticleFile(const std::string& path, std::string bytes);

// Which files loadArticleFile opens: regular ones only (the window), or also a pipe or a
// device the user named (the command line).
enum class ArticleSource { regularFile, fileOrStream };

// What loading an article file gave: the raw input, or the sentence for the user.
struct LoadedArticleFile {
    FileRefusal refusal = FileRefusal::none;  // why nothing was read
    std::uint64_t size = 0;                   // the bytes read
    std::string error;                        // empty when raw holds the article file
    RawInput raw;
};

// Reads the article file at path within the page limit, stopping as soon as it is passed,
// and refuses bytes that are no article (a picture, PDF, archive or other binary file).
LoadedArticleFile loadArticleFile(const std::string& path, ArticleSource source);

}  // namespace qb::app
