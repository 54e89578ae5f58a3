#include "app/core/article/article_file.h"

#include "app/core/path_parts.h"
#include "extract/input_kind.h"

namespace qb::app {

RawInput readArticleFile(const std::string& path, const std::string& bytes) {
    RawInput raw;
    raw.kind = InputKind::html;
    raw.content = bytes;
    raw.fileName = baseNameOf(path);

    const std::string ext = extensionOf(path);
    if (ext == "md" || ext == "markdown") {
        raw.kind = InputKind::markdown;
    } else if (ext == "htm" || ext == "html" || ext == "xhtml") {
        raw.kind = InputKind::html;
    } else if (ext == "txt") {
        raw.kind = InputKind::text;
    } else {
        const InputKind sniffed = extract::detectInputKind(bytes, *raw.fileName);
        raw.kind = (sniffed == InputKind::url || sniffed == InputKind::wikipedia) ? InputKind::text : sniffed;
    }
    return raw;
}

}  // namespace qb::app
