/*
 * Builds the two text downloads of an article, plain text and Markdown. Both builders collect
 * blocks in the same order (title, metadata, body, source note) and hand them to textFile, which
 * drops empty blocks, joins the rest and adds the name, type and page count. The body is first
 * rendered to a document, then flattened in place, and only then turned into text, so the
 * flattening has to come before the render call.
 */
#include "output/text_files.h"

#include <string>
#include <vector>

#include "core/display_columns.h"
#include "core/output_text.h"
#include "output/body_render.h"
#include "output/file_names.h"
#include "output/markdown_render.h"
#include "output/output_file.h"
#include "output/reading_estimate.h"
#include "output/text_blocks.h"
#include "output/text_render.h"

namespace qb::output {

namespace {

// Metadata rows as lines "<before>label<after>value", joined by the separator.
std::string metadataLines(const Article& article, const char* before, const char* after, const char* separator,
                          std::string (*escape)(const std::string&) = nullptr) {
    std::vector<std::string> lines;
    for (const auto& [label, value] : metadataRows(article))
        lines.push_back(before + label + after + (escape != nullptr ? escape(value) : value));
    return detail::joinStrings(lines, separator);
}

// Non-empty blocks separated by one blank line, one line feed at the end.
OutputFile textFile(const Article& article, const BuildOptions& options, const std::vector<std::string>& blocks,
                    const char* extension, const char* mimeType, OutputFormat format) {
    std::vector<std::string> kept;
    // Empty blocks are left out so that, say, a body without text doesn't leave a double gap
    // between its neighbours.
    for (const std::string& block : blocks)
        if (!block.empty()) kept.push_back(block);
    std::string data = detail::joinStrings(kept, "\n\n") + "\n";
    return makeOutputFile(sanitizeFilename(article.title, FilenameSettings{}) + extension, mimeType, std::move(data),
                          format, readingEstimate(article, options.style).pages);
}

}  // namespace

OutputFile buildTxt(const Article& article, const BuildOptions& options) {
    std::vector<std::string> blocks;
    const std::string title = displayTitle(article);
    // The underline is measured in display columns, not bytes, and is at least three signs long: a
    // title of 2 columns gets "===".
    blocks.push_back(title + "\n" + repeatString("=", std::max<std::uint64_t>(3, displayColumns(title))));
    if (options.includeCover) blocks.push_back(metadataLines(article, "", ": ", "\n"));

    detail::CopyContext ctx;
    // An image without a source gets the word "image" in its place; other sources stay as they
    // are.
    ctx.image = [](const std::string& src, const std::string&) -> std::optional<std::string> {
        return src.empty() ? std::string("image") : src;
    };
    ctx.link = detail::safeHref;
    {
        const detail::BodyDocument body = detail::renderBodyDocument(article, options, &ctx);
        detail::flattenForText(body.root);
        blocks.push_back(detail::renderTxt(body.root, options.style.keepLinks, options.includeImages));
    }
    if (options.includeSourceNote) blocks.push_back("* * *\n\n" + sourceNote(article));
    return textFile(article, options, blocks, ".txt", "text/plain;charset=utf-8", OutputFormat::txt);
}

OutputFile buildMarkdown(const Article& article, const BuildOptions& options) {
    std::vector<std::string> blocks;
    std::string title = displayTitle(article);
    // Leading number signs would read as part of the heading mark, so "## Intro" becomes "Intro"
    // and a title of signs alone becomes empty. Reading title[0] is valid for an empty string too.
    if (title[0] == '#') {
        const std::size_t rest = title.find_first_not_of('#');
        title = rest == std::string::npos ? std::string() : trimUnicode(title.substr(rest));
    }
    // Title, metadata values and note are literal text: escaped like body text.
    blocks.push_back("# " + detail::mdGuardHeadingEnd(detail::mdEscape(title)));
    // Two spaces before the line feed are Markdown's hard line break; without them the rows would
    // run together into one paragraph.
    if (options.includeCover) blocks.push_back(metadataLines(article, "**", ":** ", "  \n", detail::mdEscape));
    {
        const detail::BodyDocument body = detail::renderBodyDocument(article, options);
        detail::flattenForText(body.root);
        blocks.push_back(trimUnicode(detail::renderMarkdown(body.root)));
    }
    if (options.includeSourceNote) blocks.push_back("---\n\n*" + detail::mdEscape(sourceNote(article)) + "*");
    return textFile(article, options, blocks, ".md", "text/markdown;charset=utf-8", OutputFormat::md);
}

}  // namespace qb::output
