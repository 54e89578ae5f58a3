#pragma once
#include <string>

#include "core/article.h"

namespace qb::app {

// The raw input of an article file whose bytes the caller has read: the kind from the
// extension (md/markdown, htm/html/xhtml, txt), else sniffed from the bytes (a sniffed URL
// counts as text); the file name is the path's last component. Touches no file.
RawInput readArticleFile(const std::string& path, const std::string& bytes);

}  // namespace qb::app
