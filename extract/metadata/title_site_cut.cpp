#include "extract/metadata/title_site_cut.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/output_text.h"
#include "core/utf8_codec.h"
#include "extract/metadata/title_separators.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

// How many separators from each end a cut looks at, and how many cuts a title takes at most:
// a hostile title of many separators costs no more than a short one.
constexpr std::size_t kSeparatorsLooked = 8;
constexpr int kMaxCuts = 4;

// A run of separators and the white space around them: [begin, end) in bytes.
struct Gap {
    std::size_t begin;
    std::size_t end;
};

// The code point at pos and its length (U+FFFD and 1 for a byte that is not UTF-8).
char32_t codePointAt(std::string_view text, std::size_t pos, std::size_t& length) {
    char32_t cp = 0xFFFD;
    length = std::max<std::size_t>(qb::detail::utf8SequenceAt(text, pos, &cp), 1);
    return cp;
}

bool spaceAt(std::string_view text, std::size_t pos) {
    std::size_t length = 0;
    return pos < text.size() && isUnicodeSpace(codePointAt(text, pos, length));
}

// The gaps of the title in order: runs of separators and spaces holding at least one separator,
// or a symbol with a blank before and after the run. Only those near enough to an end to set a
// name apart are kept.
std::vector<Gap> gapsOf(std::string_view title) {
    std::vector<Gap> gaps;
    bool afterSpace = false;
    std::size_t runBegin = 0;
    bool inRun = false, runHasSeparator = false, runHasSymbol = false, runStartsSpaced = false;
    const auto endRun = [&](std::size_t at) {
        const bool nearEnd = runBegin <= kMaxSiteNameBytes || at + kMaxSiteNameBytes >= title.size();
        const bool sets = runHasSeparator || (runHasSymbol && runStartsSpaced && afterSpace);
        if (inRun && sets && nearEnd) gaps.push_back({runBegin, at});
        inRun = runHasSeparator = runHasSymbol = false;
    };
    for (std::size_t pos = 0; pos < title.size();) {
        std::size_t length = 0;
        const char32_t cp = codePointAt(title, pos, length);
        const bool space = isUnicodeSpace(cp);
        const TitleSeparator* listed = titleSeparator(cp);
        bool separator = listed != nullptr;
        if (listed != nullptr && listed->needsBlank) separator = afterSpace || spaceAt(title, pos + length);
        // A symbol joins a run that a blank or a separator began: "C++" keeps its signs.
        const bool symbol = !separator && inRun && isTitleSymbol(cp);
        if (space || separator || symbol) {
            if (!inRun) {
                runBegin = pos;
                runStartsSpaced = space;
            }
            inRun = true;
            runHasSeparator = runHasSeparator || separator;
            runHasSymbol = runHasSymbol || symbol;
        } else {
            endRun(pos);
        }
        afterSpace = space;
        pos += length;
    }
    endRun(title.size());
    return gaps;
}

// The title less one site's name at its end or start, or nothing to cut.
bool cutOnce(std::string& title, const SiteNameSet& site) {
    const std::string_view text(title);
    const std::vector<Gap> gaps = gapsOf(text);
    const std::size_t looked = std::min(gaps.size(), kSeparatorsLooked);
    for (std::size_t k = 0; k < looked; ++k) {
        const Gap& gap = gaps[gaps.size() - 1 - k];
        const std::string_view rest = text.substr(0, gap.begin);
        if (hasLetterOrDigit(rest) && site.names(text.substr(gap.end))) {
            title = collapseWhitespace(std::string(rest));
            return true;
        }
    }
    for (std::size_t k = 0; k < looked; ++k) {
        const Gap& gap = gaps[k];
        const std::string_view rest = text.substr(gap.end);
        if (hasLetterOrDigit(rest) && site.names(text.substr(0, gap.begin))) {
            title = collapseWhitespace(std::string(rest));
            return true;
        }
    }
    return false;
}

}  // namespace

std::string nameBeforeTagline(const std::string& name) {
    const std::string_view text(name);
    const std::vector<Gap> gaps = gapsOf(text);
    if (gaps.empty()) return {};
    const std::string_view head = text.substr(0, gaps.front().begin);
    if (!hasLetterOrDigit(head) || !hasLetterOrDigit(text.substr(gaps.front().end))) return {};
    return collapseWhitespace(std::string(head));
}

std::string cutSiteName(const std::string& title, const SiteNameSet& site) {
    std::string out = title;
    if (site.empty()) return out;
    for (int cut = 0; cut < kMaxCuts && cutOnce(out, site); ++cut) {
    }
    return out;
}

}  // namespace qb::extract::detail
