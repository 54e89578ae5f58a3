#include "core/article.h"

namespace qb {

std::string inputKindName(InputKind kind) {
    switch (kind) {
        case InputKind::url: return "url";
        case InputKind::wikipedia: return "wikipedia";
        case InputKind::html: return "html";
        case InputKind::text: return "text";
        case InputKind::markdown: return "markdown";
        case InputKind::bookmarklet: return "bookmarklet";
    }
    return "html";
}

}  // namespace qb
