/*
 * Builds the stylesheet of a book by filling a fixed template with the values of a style, which
 * comes from one of four static preset records or from the caller. buildStylesheet copies the
 * template, rewrites its literal left and right for the book's direction, and then fills the marks
 * in double braces. The numbers pass through cssNumber, which bounds and formats them, so settings
 * out of range still give usable CSS. Custom CSS is added last, so it is neither mirrored nor
 * searched for marks.
 */
#include "output/stylesheet.h"

#include <charconv>
#include <cmath>

#include "core/output_text.h"

namespace qb::output {

namespace {

StyleSettings makePreset(StylePreset preset, std::int32_t fontSize, double margin, double lineHeight, double spacing,
                         bool keepLinks, bool hyphenate, TableHandling tables) {
    StyleSettings s;
    s.preset = preset;
    s.fontSizePercent = fontSize;
    s.marginEm = margin;
    s.lineHeight = lineHeight;
    s.paragraphSpacingEm = spacing;
    s.keepLinks = keepLinks;
    s.hyphenate = hyphenate;
    s.tableHandling = tables;
    return s;
}

// The search goes on behind the inserted text, so a replacement that holds the pattern itself is
// not replaced again. The pattern must not be empty: it would match at every position and the loop
// would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

// The direction pass in buildStylesheet matches text, not CSS: a rule added here is mirrored only
// when spelled exactly "text-align: left;" or with "-left:" and "-right:". {{HYPHENATION}} needs a
// line of its own, as it is replaced together with its line feed.
const char* const kTemplate =
    "/* QuillbeamVoduzi stylesheet. Preset: {{PRESET}}. */\n"
    "html, body {\n"
    "  padding: 0;\n"
    "}\n"
    "body {\n"
    "  margin: {{MARGIN}}em;\n"
    "  font-family: serif;\n"
    "  font-size: {{FONTSIZE}}%;\n"
    "  line-height: {{LINEHEIGHT}};\n"
    "  text-align: {{ALIGN}};\n"
    "}\n"
    "p {\n"
    "  margin-top: 0;\n"
    "  margin-bottom: {{SPACING}}em;\n"
    "  text-indent: 0;\n"
    "{{HYPHENATION}}\n"
    "}\n"
    "li, dd, blockquote {\n"
    "{{HYPHENATION}}\n"
    "}\n"
    "h1, h2, h3, h4, h5, h6 {\n"
    "  font-weight: bold;\n"
    "  text-align: left;\n"
    "  text-indent: 0;\n"
    "  line-height: 1.2;\n"
    "  margin-top: 1em;\n"
    "  margin-bottom: 0.5em;\n"
    "}\n"
    "h1 { font-size: 1.5em; }\n"
    "h2 { font-size: 1.3em; }\n"
    "h3 { font-size: 1.15em; }\n"
    "h4, h5, h6 { font-size: 1em; }\n"
    "blockquote {\n"
    "  margin-top: 0.5em;\n"
    "  margin-bottom: 0.5em;\n"
    "  margin-left: 1em;\n"
    "  margin-right: 0.5em;\n"
    "  font-style: italic;\n"
    "}\n"
    "ul, ol {\n"
    "  margin-top: 0;\n"
    "  margin-bottom: {{SPACING}}em;\n"
    "  padding-left: 1.4em;\n"
    "}\n"
    "ul { list-style-type: disc; }\n"
    "ol { list-style-type: decimal; }\n"
    "li { margin-bottom: 0.2em; }\n"
    "dt { font-weight: bold; }\n"
    "dd { margin-left: 1em; margin-bottom: 0.3em; }\n"
    "pre, code {\n"
    "  font-family: monospace;\n"
    "}\n"
    "pre {\n"
    "  font-size: 0.85em;\n"
    "  margin-top: 0.5em;\n"
    "  margin-bottom: 0.5em;\n"
    "  text-align: left;\n"
    "}\n"
    "b, strong { font-weight: bold; }\n"
    "i, em, cite { font-style: italic; }\n"
    "u { text-decoration: underline; }\n"
    "del { text-decoration: line-through; }\n"
    "sub { vertical-align: sub; font-size: 0.75em; }\n"
    "sup { vertical-align: super; font-size: 0.75em; }\n"
    "a { text-decoration: underline; }\n"
    "hr {\n"
    "  margin-top: 1em;\n"
    "  margin-bottom: 1em;\n"
    "}\n"
    "img{max-width:100%;height:auto}\n"
    "table{max-width:100%;table-layout:fixed}\n"
    "table {\n"
    "  width: 100%;\n"
    "  margin-top: 0.5em;\n"
    "  margin-bottom: 0.5em;\n"
    "}\n"
    "th, td {\n"
    "  padding: 0.15em;\n"
    "  vertical-align: top;\n"
    "  text-align: left;\n"
    "}\n"
    "th { font-weight: bold; }\n"
    "caption { font-style: italic; }\n"
    ".figure {\n"
    "  margin-top: 0.5em;\n"
    "  margin-bottom: 0.5em;\n"
    "  text-align: center;\n"
    "}\n"
    ".caption {\n"
    "  font-style: italic;\n"
    "  text-align: center;\n"
    "  font-size: 0.9em;\n"
    "}\n"
    ".img-alt {\n"
    "  font-style: italic;\n"
    "  text-align: center;\n"
    "}\n"
    ".table-linear p { text-align: left; }\n"
    ".cover {\n"
    "  margin-top: 3em;\n"
    "  text-align: center;\n"
    "}\n"
    ".cover .title {\n"
    "  font-size: 1.6em;\n"
    "  margin-bottom: 1em;\n"
    "  text-align: center;\n"
    "}\n"
    ".cover .meta {\n"
    "  margin-bottom: 0.3em;\n"
    "  text-align: center;\n"
    "  text-indent: 0;\n"
    "}\n"
    ".cover ol {\n"
    "  text-align: left;\n"
    "}\n"
    ".byline {\n"
    "  font-style: italic;\n"
    "  margin-bottom: 1em;\n"
    "}\n"
    ".source-note {\n"
    "  margin-top: 2em;\n"
    "  font-size: 0.85em;\n"
    "  font-style: italic;\n"
    "  text-align: left;\n"
    "}\n";

}  // namespace

// The records are built once, on the first call, and the reference stays valid until the program
// ends. Their order is the numbering callers use: 2 gives large, while -1 or 4 falls to index 1.
const StyleSettings& presetStyle(int preset) {
    static const StyleSettings presets[4] = {
        makePreset(StylePreset::compact, 90, 0.4, 1.25, 0.3, false, true, TableHandling::linearize),
        makePreset(StylePreset::comfortable, 100, 0.8, 1.45, 0.6, true, false, TableHandling::keep),
        makePreset(StylePreset::large, 125, 0.8, 1.5, 0.7, false, false, TableHandling::linearize),
        makePreset(StylePreset::reference, 95, 0.5, 1.35, 0.4, true, false, TableHandling::keep),
    };
    return presets[preset >= 0 && preset <= 3 ? preset : 1];
}

namespace detail {

// A value that is NaN or infinite takes the fallback, which is not clamped itself. For example
// 1.45 is printed as "1.450" and cut to "1.45", and 100 is printed as "100.000" and cut to "100".
std::string cssNumber(double value, double fallback, double min, double max) {
    double v = fallback;
    if (std::isfinite(value)) v = std::min(std::max(value, min), max);
    v = std::round(v * 1000.0) / 1000.0;
    char buffer[64];
    // to_chars never consults the locale, so the decimal separator is always a dot.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 3);
    std::string text = result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0");
    // Zeros are cut only where there is a dot; without this check the plain "0" of a failed
    // conversion would end up empty.
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    // A negative zero compares equal to a lower bound of 0, so the clamp lets it through and it is
    // printed with its sign.
    if (text == "-0") text = "0";
    return text;
}

}  // namespace detail

std::string buildStylesheet(const StyleSettings& style, BookDirection direction) {
    std::string css;
    css.reserve(4096);
    css = kTemplate;
    // "start" follows the direction of each element, so one sheet fits paragraphs of both
    // directions. A mixed book stops here and keeps its indents on the left.
    if (direction != BookDirection::ltr) replaceAll(css, "text-align: left;", "text-align: start;");
    if (direction == BookDirection::rtl) {
        // The sides are swapped through a temporary mark; replaced directly, the second step would
        // also turn back what the first had just changed. The blockquote margins of 1em left and
        // 0.5em right become 1em right and 0.5em left.
        replaceAll(css, "-left:", "-{{SIDE}}:");
        replaceAll(css, "-right:", "-left:");
        replaceAll(css, "-{{SIDE}}:", "-right:");
    }
    const std::string hyphens = style.hyphenate ? "auto" : "manual";
    const std::string hyphenation =
        "  -webkit-hyphens: " + hyphens + ";\n  -epub-hyphens: " + hyphens + ";\n  hyphens: " + hyphens + ";\n";
    // The text brings its own line feed, so the mark goes with the one behind it; otherwise an
    // empty line would stay in the rule.
    replaceAll(css, "{{HYPHENATION}}\n", hyphenation);
    replaceAll(css, "{{PRESET}}", stylePresetName(style.preset));
    // The fallbacks here and below equal the numbers of the comfortable preset. Finite values are
    // clamped instead: a font size of 20 becomes 50 and a line height of 9 becomes 3.
    replaceAll(css, "{{MARGIN}}", detail::cssNumber(style.marginEm, 0.8, 0, 5));
    replaceAll(css, "{{FONTSIZE}}", detail::cssNumber(static_cast<double>(style.fontSizePercent), 100, 50, 300));
    replaceAll(css, "{{LINEHEIGHT}}", detail::cssNumber(style.lineHeight, 1.45, 1, 3));
    replaceAll(css, "{{SPACING}}", detail::cssNumber(style.paragraphSpacingEm, 0.6, 0, 5));
    // Justified text goes with hyphenation only, since lines that cannot break words would be
    // stretched with wide gaps.
    replaceAll(css, "{{ALIGN}}", style.hyphenate ? "justify" : direction == BookDirection::ltr ? "left" : "start");

    // Coming last, custom rules win over template rules of equal specificity. A text of white
    // space alone adds nothing, not even the heading.
    const std::string custom = trimUnicode(style.customCss);
    if (!custom.empty()) css += "\n/* Custom CSS */\n" + custom + "\n";
    return css;
}

}  // namespace qb::output
