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

// Han, kana and East Asian punctuation on one reader screen at 100 % font size. Measured with
// the window's device preview (its 480x800 page wrapped at the reader's sizes in WenQuanYi Micro
// Hei, tests/app/article/device_page_estimate_test.cpp) on a Japanese news article at each
// preset's own size: the article's characters over the screens its title, byline, headings and
// paragraphs fill (compact 667 at 90 %, comfortable 555, large 403 at 125 %, reference 626 at
// 95 %), brought to 100 % by the square of the size.
double wideCharactersPerPageAt100(StylePreset preset) {
    switch (preset) {
        case StylePreset::compact: return 540;
        case StylePreset::comfortable: return 555;
        case StylePreset::large: return 630;
        case StylePreset::reference: return 565;
    }
    return 555;
}

// Reading speeds of text read by character (Trauzettel-Klosinski & Dietz 2012, the IReST
// texts read by adults: Japanese 357, Chinese 255 characters a minute; English 228 words).
constexpr double kJapanesePerMinute = 357;
constexpr double kChinesePerMinute = 255;
constexpr double kWordsPerMinute = 230;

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

// What there is to read in the body. A stored word count stands for a body in spaced scripts;
// a body that holds Han, kana or Thai-like letters is measured again, by character.
TextAmount bodyAmount(const Article& article) {
    TextAmount amount;
    if (article.bodyHtml.empty()) {
        amount.words = std::max(0, article.wordCount);
        return amount;
    }
    const bool unspaced = holdsUnspacedScript(article.bodyHtml);
    if (article.wordCount > 0 && !unspaced) {
        amount.words = article.wordCount;
        return amount;
    }
    xmlNode* root = nullptr;
    const detail::XmlDocPtr doc = detail::parseBodyDocument(article.bodyHtml, root);
    if (root == nullptr) return amount;
    std::string text;
    appendWordText(root->children, text);
    return measureText(text);
}

std::int32_t clampToInt32(double value) {
    return static_cast<std::int32_t>(std::min(value, static_cast<double>(INT32_MAX)));
}

}  // namespace

ReadingEstimate readingEstimate(const Article& article, const StyleSettings& style) {
    const TextAmount amount = bodyAmount(article);
    const double words = static_cast<double>(amount.words);
    const double wide = static_cast<double>(amount.hanAndKana + amount.eastAsianMarks);
    const double fontSize = style.fontSizePercent < 1 ? 100.0 : static_cast<double>(style.fontSizePercent);
    const double perPage = std::max(1.0, wordsPerPageAt100(style.preset) * 100.0 / fontSize);
    // Full-width characters fill lines and lines fill the screen, both by the type size.
    const double widePerPage =
        std::max(1.0, wideCharactersPerPageAt100(style.preset) * (100.0 / fontSize) * (100.0 / fontSize));
    // Text with kana is Japanese; Han alone is Chinese.
    const double widePerMinute = amount.kana * 10 >= amount.hanAndKana ? kJapanesePerMinute : kChinesePerMinute;
    const double minutes = words / kWordsPerMinute + wide / widePerMinute;
    ReadingEstimate estimate;
    estimate.minutes = words + wide == 0 ? 0 : std::max<std::int32_t>(1, clampToInt32(std::floor(minutes + 0.5)));
    estimate.pages = std::max<std::int32_t>(1, clampToInt32(std::ceil(words / perPage + wide / widePerPage)));
    return estimate;
}

}  // namespace qb::output
