/*
 * Turns a file's path and bytes into the raw input of an article. Loading reads within the page
 * limit, turns away binary content, then passes the bytes on to have their kind chosen, by
 * extension first and by content second.
 */
#include "app/core/article/article_file.h"

#include <utility>

#include "app/core/labels.h"
#include "app/core/path_parts.h"
#include "extract/fetch/http.h"
#include "extract/fetch/input_kind.h"
#include "extract/fetch/web_page_check.h"

namespace qb::app {

std::optional<InputKind> articleKindOf(const std::string& extension) {
    if (extension == "md" || extension == "markdown") return InputKind::markdown;
    if (extension == "htm" || extension == "html" || extension == "xhtml") return InputKind::html;
    if (extension == "txt") return InputKind::text;
    return std::nullopt;
}

RawInput readArticleFile(const std::string& path, std::string bytes) {
    RawInput raw;
    raw.fileName = baseNameOf(path);

    if (const std::optional<InputKind> named = articleKindOf(extensionOf(path))) {
        raw.kind = *named;
    } else {
        const InputKind sniffed = extract::detectInputKind(bytes, *raw.fileName);
        // The content is already in hand, so a file with an unlisted extension that holds just a
        // web address becomes a text article, not something to fetch.
        raw.kind = (sniffed == InputKind::url || sniffed == InputKind::wikipedia) ? InputKind::text : sniffed;
    }
    // Moved only now, because the sniffing above still reads the bytes.
    raw.content = std::move(bytes);
    return raw;
}

LoadedArticleFile loadArticleFile(const std::string& path, ArticleSource source) {
    LoadedArticleFile file;
    std::string bytes = source == ArticleSource::fileOrStream
                            ? readFileOrStream(path, extract::kMaxPageBytes, &file.refusal)
                            : readRegularFile(path, extract::kMaxPageBytes, &file.refusal);
    if (file.refusal != FileRefusal::none) {
        file.error = fileRefusalText(file.refusal, path, extract::kMaxPageBytes);
        return file;
    }
    file.size = bytes.size();
    // A picture or an archive would come out as an article of stray characters.
    if (extract::isBinaryContent(bytes)) {
        // The refusal stays none here although the load failed, so callers must test the error
        // text, not the refusal.
        file.error = "This is not an HTML, Markdown or text file: " + path;
        return file;
    }
    file.raw = readArticleFile(path, std::move(bytes));
    return file;
}

}  // namespace qb::app
