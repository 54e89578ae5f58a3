#pragma once

// Plain text and Markdown inputs turned into HTML body fragments.

#include <string>
#include <string_view>
#include <vector>

namespace qb {
class ChunkedText;
}

namespace qb::extract::detail {

// Paragraphs of the text as "<p>" elements separated by "\n". Blank lines separate paragraphs;
// the lines of a paragraph are joined by "<br/>", or by one blank when the paragraph is
// hard-wrapped prose (two or more lines of 50 or more code points on average). The output is
// always valid UTF-8: invalid sequences become U+FFFD. Empty when no line has content.
std::string textToHtml(std::string_view text);
// The same appended to out.
void textToHtml(std::string_view text, ChunkedText& out);

// Markdown (GitHub dialect) rendered as XHTML by md4c, unsanitised.
std::string renderMarkdown(const std::string& markdown);

// Markdown rendered and sanitised with links, images and tables kept and no base URL; lines
// for the user go to warnings when given.
std::string markdownToHtml(const std::string& markdown, std::vector<std::string>* warnings = nullptr);

}  // namespace qb::extract::detail
