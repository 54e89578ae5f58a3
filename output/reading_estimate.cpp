#include "output/reading_estimate.h"

#include <algorithm>
#include <cmath>

#include "core/output_text.h"
#include "output/body_document.h"
#include "output/text_blocks.h"

namespace qb::output {

namespace {

// Words on one reader page at 100 % font size.
double wordsPerPageAt100(StylePreset preset) {
    switch (preset) {
        case StylePreset::compact: return 210;
        case StylePreset::comfortable: return 170;
        case StylePreset::large: return 120;
        case StylePreset::reference: return 190;
    }
    return 170;
}

// The text of a body with a blank at every block edge, so that words of neighbouring
// paragraphs or cells are not counted as one.
void appendWordText(const xmlNode* node, std::string& out) {
    for (const xmlNode* n = node; n != nullptr; n = n->next) {
        if (detail::isTextNode(n)) {
            out += reinterpret_cast<const char*>(n->content != nullptr ? n->content : BAD_CAST "");
        } else if (n->type == XML_ENTITY_REF_NODE) {
            out += detail::textContent(n);
        } else if (detail::isElement(n)) {
            const std::string name = detail::tagName(n);
            const bool edge = detail::plainBlockElements.count(name) != 0 || name == "br" || name == "td" || name == "th";
            if (edge) out += ' ';
            appendWordText(n->children, out);
            if (edge) out += ' ';
        }
    }
}

std::int64_t bodyWords(const Article& article) {
    if (article.wordCount > 0) return article.wordCount;
    if (article.bodyHtml.empty()) return 0;
    xmlNode* root = nullptr;
    const detail::XmlDocPtr doc = detail::parseBodyDocument(article.bodyHtml, root);
    if (root == nullptr) return 0;
    std::string text;
    appendWordText(root->children, text);
    return countWords(text);
}

std::int32_t clampToInt32(double value) {
    return static_cast<std::int32_t>(std::min(value, static_cast<double>(INT32_MAX)));
}

}  // namespace

ReadingEstimate readingEstimate(const Article& article, const StyleSettings& style) {
    const double words = static_cast<double>(bodyWords(article));
    const double fontSize = style.fontSizePercent < 1 ? 100.0 : static_cast<double>(style.fontSizePercent);
    const double perPage = std::max(1.0, wordsPerPageAt100(style.preset) * 100.0 / fontSize);
    ReadingEstimate estimate;
    estimate.minutes = words == 0 ? 0 : std::max<std::int32_t>(1, clampToInt32(std::floor(words / 230.0 + 0.5)));
    estimate.pages = std::max<std::int32_t>(1, clampToInt32(std::ceil(words / perPage)));
    return estimate;
}

}  // namespace qb::output
