#include "extract/content/readable_content.h"

#include <algorithm>
#include <utility>

#include "core/work_cancel.h"
#include "extract/content/clean_hidden.h"
#include "extract/content/media_passes.h"
#include "extract/content/readable_article.h"
#include "extract/content/running_text.h"
#include "extract/content/sibling_blocks.h"
#include "extract/document/selector.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

// A first choice that keeps less than this share of its page's text has likely lost the article.
constexpr double kTooLittleShare = 0.25;
// How many times the first choice's text a later one must hold.
constexpr double kMuchMore = 2.0;
// The most of a later choice's text that blocks named as furniture may hold.
constexpr double kNamedBlockShare = 0.25;
// The share of the first choice's words a later choice must hold to hold it.
constexpr double kHoldsShare = 0.9;

std::string keptText(const ContentChoice& choice) {
    return choice.useCandidate ? choice.scored.result.text : collapsedText(choice.body);
}

// Code points of the text in blocks named as furniture among the nodes and below them, the
// outermost of each nest counted once. A paragraph named so is not such a block: sites mark the
// article's own paragraphs ("paywall"), never a comment thread or a list of stories; nor is a
// link or a span inside a sentence.
std::size_t namedBlockLength(const NodeList& nodes, const xmlNode* body) {
    RunningText runningText(isNamedFurniture);
    std::size_t length = 0;
    for (xmlNode* node : nodes) {
        for (xmlNode* cur = node; cur != nullptr;) {
            if (isElement(cur) && !hasTag(cur, "p") && isNamedFurniture(cur) && !runningText.holds(cur, body)) {
                length += textLength(cur);
                cur = cur == node ? nullptr : nextPastSubtree(node, cur);
                continue;
            }
            cur = cur == node ? (isElement(node) ? node->children : nullptr) : nextBelow(node, cur);
        }
    }
    return length;
}

}  // namespace

ContentChoice chooseContent(Dom& page, const ShownTitle& shownTitle, NameTrust trust) {
    ContentChoice choice;
    choice.dom = &page;
    xmlNode* body = page.body();
    choice.body = body;
    unwrapPageForms(page, body);
    const FormHolders forms = findFormHolders(body);
    const ArticleHolders holders = findArticleHolders(body);
    removeHiddenAndUnlikely(page, body, false, holders);
    choice.offeredLength = textLength(body);
    if (trust.strip) removeUnlikelyBlocks(page, body, holders);
    checkWorkCancel();
    fixImages(page, body);
    fixFigures(page, body);
    const std::size_t bodyTextLength = textLength(body);
    checkWorkCancel();

    choice.scored = chooseArticleContent(page, shownTitle, trust.weigh, forms);
    const ScoreResult& score = choice.scored.result;
    checkWorkCancel();

    const double needed = std::min(0.5 * static_cast<double>(bodyTextLength), 200.0);
    const std::size_t candidateLength = utf8Length(score.text);
    choice.useCandidate = score.found && static_cast<double>(candidateLength) >= needed;
    choice.keptLength = choice.useCandidate ? candidateLength : textLength(body);
    return choice;
}

bool keptTooLittle(const ContentChoice& choice) {
    const double kept = static_cast<double>(choice.keptLength);
    const double offered = static_cast<double>(choice.offeredLength);
    if (offered < static_cast<double>(kArticleChars)) return false;
    // The scorer found no article: the whole body was kept.
    if (!choice.useCandidate) return true;
    // No other choice could hold much more than this one.
    if (offered < kMuchMore * kept) return false;
    return choice.keptLength < kArticleChars || kept < kTooLittleShare * offered;
}

bool holdsMissedArticle(const ContentChoice& first, const ContentChoice& later, NameTrust laterTrust) {
    if (!later.useCandidate || later.keptLength < kArticleChars) return false;
    // What came back must not be blocks named as furniture.
    if (static_cast<double>(namedBlockLength(later.scored.nodes, later.body)) >
        kNamedBlockShare * static_cast<double>(later.keptLength)) {
        return false;
    }
    // Where the first choice found no article, only a choice that names still guide may stand for it.
    if (!first.useCandidate) return laterTrust.weigh;
    if (static_cast<double>(later.keptLength) < kMuchMore * static_cast<double>(first.keptLength)) return false;
    if (laterTrust.weigh && first.keptLength < kArticleChars) return true;
    return TokenSet(keptText(later)).coverageOf(keptText(first)) >= kHoldsShare;
}

ContentChoice chooseReadableContent(Dom& page, const std::string& html, const ShownTitle& shownTitle) {
    ContentChoice first = chooseContent(page, shownTitle, NameTrust{});
    if (!keptTooLittle(first)) return first;
    const ShownTitle firstShown = [&first](const std::string&) { return first.scored.shownTitle; };
    for (const NameTrust trust : {NameTrust{false, true}, NameTrust{true, false}, NameTrust{false, false}}) {
        // Only names can point to an article the scorer did not find at all.
        if (!first.useCandidate && !trust.weigh) continue;
        checkWorkCancel();
        std::unique_ptr<Dom> reparsed = parseHtmlDocument(html);
        ContentChoice later = chooseContent(*reparsed, firstShown, trust);
        later.reparsed = std::move(reparsed);
        if (!holdsMissedArticle(first, later, trust)) continue;
        // The title and byline stay those of the first choice.
        later.scored.result.title = first.scored.result.title;
        later.scored.result.byline = first.scored.result.byline;
        return later;
    }
    return first;
}

}  // namespace qb::extract::detail
