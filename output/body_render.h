#pragma once
#include <libxml/tree.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/article.h"
#include "core/settings.h"
#include "output/body_document.h"

namespace qb::output::detail {

// How a copy treats images and links. An empty callback leaves every image out or
// writes no links.
struct CopyContext {
    // (source, alt text) -> the source to write, or nothing to leave the image out.
    std::function<std::optional<std::string>(const std::string&, const std::string&)> image;
    // target -> the target to write, or nothing to keep only the link's text.
    std::function<std::optional<std::string>(const std::string&)> link;
};

// Appends the output form of src and its descendants to parent; new elements go in ns.
void convertNode(const xmlNode* src, xmlNode* parent, xmlNs* ns, const CopyContext& ctx);
void convertNodes(const std::vector<xmlNode*>& nodes, xmlNode* parent, xmlNs* ns, const CopyContext& ctx);

// Prepares the article's body with the options' style and copies it into parent. Without a
// context, web and inline images are kept when the options include images and links go
// through safeHref.
void renderBodyInto(const Article& article, const BuildOptions& options, xmlNode* parent, const CopyContext* ctx);

// A new document with a bare "div" root holding the rendered body.
BodyDocument renderBodyDocument(const Article& article, const BuildOptions& options, const CopyContext* ctx = nullptr);

// In-page, http(s) and mailto targets unchanged; nothing for every other target.
std::optional<std::string> safeHref(const std::string& href);

}  // namespace qb::output::detail
