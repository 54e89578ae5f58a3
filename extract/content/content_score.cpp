// Content scoring: paragraphs give points to their ancestors, the best-scoring ancestor (or a
// semantic article or main container) and its related siblings become the article's content.

#include "extract/content/content_score.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/helpers.h"
#include "extract/content/article_markup.h"
#include "extract/content/break_runs.h"
#include "extract/content/chosen_blocks.h"
#include "extract/content/clean_hidden.h"
#include "extract/content/comma_points.h"
#include "extract/content/layout_column.h"
#include "extract/content/sibling_blocks.h"
#include "extract/content/table_parts.h"
#include "extract/content/title_heading.h"
#include "extract/document/block_element.h"
#include "extract/document/selector.h"
#include "extract/metadata/byline_element.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

using ScoreTable = std::unordered_map<const xmlNode*, double>;

constexpr int kMaxAncestors = 5;
constexpr double kMaxLinkDensity = 0.5;

bool matchesPositivePattern(std::string_view text) {
    return containsAnyNoCase(text, {"article", "content", "main", "post", "entry", "body", "text", "story", "blog"});
}

// True when no block child of the element shows text: a clearing or floated box, a picture's
// box, a rule may stand beside its lines.
bool onlyEmptyBlocks(const xmlNode* element) {
    for (const xmlNode* child : childElements(element)) {
        if (isBlockElement(child) && showsText(child)) return false;
    }
    return true;
}

// A p, pre or quote; or a div, section or table cell whose blocks hold no text. A cell that holds
// paragraphs is a column of a layout table, and they score, not its whole text.
bool isParagraphLike(const xmlNode* element) {
    const std::string tag = tagName(element);
    if (tag == "p" || tag == "pre" || tag == "blockquote") return true;
    return (tag == "div" || tag == "section" || tag == "td") && onlyEmptyBlocks(element);
}

// An article or main element whose blocks hold no text holds lines of its own, as such a div
// does; they score only as the paragraphs that blank lines of breaks part.
bool holdsLinesOnly(const xmlNode* element) {
    return (hasTag(element, "article") || hasTag(element, "main")) && onlyEmptyBlocks(element);
}

double tagWeight(const std::string& tag) {
    if (tag == "div") return 5;
    if (tag == "pre" || tag == "td" || tag == "blockquote") return 3;
    if (tag == "address" || tag == "ol" || tag == "ul" || tag == "dl" || tag == "dd" || tag == "dt" || tag == "li" ||
        tag == "form") {
        return -3;
    }
    if (tag == "th" || (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6')) return -5;
    return 0;
}

// A block of a layout table's column (a cell that is the only one of its row to show text, a
// table that is one column of such cells) weighs as the division it is; cells beside each other
// are columns.
double initialScore(const xmlNode* element, bool weighNames, bool division) {
    double score = tagWeight(division ? std::string("div") : tagName(element));
    if (!weighNames) return score;
    std::string copy;
    const std::string_view cls = leadingClassNames(element, copy);
    if (!cls.empty()) {
        if (matchesPositivePattern(cls)) score += 25;
        const std::vector<std::string> tokens = classList(element);
        if (std::any_of(tokens.begin(), tokens.end(), [](const std::string& t) { return isUnlikelyToken(t); })) {
            score -= 25;
        }
    }
    const std::string id = getAttr(element, "id");
    if (!id.empty()) {
        if (isUnlikelyToken(id)) score -= 25;
        if (matchesPositivePattern(id)) score += 25;
    }
    return score;
}

const SelectorList& codeSelector() {
    static const SelectorList list = parseSelector("pre, code");
    return list;
}

// The element's ancestors that its paragraphs score, the nearest first, as the page reads: a
// layout table's rows are no blocks of their own.
NodeList scoringAncestors(const xmlNode* element, LayoutColumns& columns) {
    NodeList ancestors;
    for (xmlNode* p = columns.parentOf(element); p != nullptr && static_cast<int>(ancestors.size()) < kMaxAncestors;
         p = columns.parentOf(p)) {
        if (hasTag(p, "html")) break;
        ancestors.push_back(p);
    }
    return ancestors;
}

// The raw scores of every ancestor that received points, and their order of first points.
struct Scores {
    ScoreTable table;
    NodeList order;
    // The blocks whose own runs of lines scored as their paragraphs beside empty blocks.
    std::unordered_set<const xmlNode*> linesBesideEmptyBlocks;
};

// True when the element is code or holds some: its commas part arguments, not names.
bool holdsCode(const xmlNode* element) {
    return hasTag(element, "pre") || findFirstDescendant(element, codeSelector()) != nullptr;
}

// The points of a paragraph of the element: its commas, those of a list of names only aside, and
// one for each hundred code points up to three.
double paragraphScore(const std::string& text, std::size_t length, const xmlNode* element) {
    const int commas = listsNamesOnly(text) && !holdsCode(element) ? 1 : commaScore(text);
    return commas + static_cast<double>(std::min<std::size_t>(length / 100, 3));
}

// Gives a paragraph's score to its ancestors, the nearest first, with the level's divisor.
void addToAncestors(Scores& scores, const NodeList& ancestors, double contentScore, bool weighNames,
                    LayoutColumns& columns) {
    for (std::size_t level = 0; level < ancestors.size(); ++level) {
        xmlNode* ancestor = ancestors[level];
        auto [it, inserted] = scores.table.try_emplace(ancestor, 0.0);
        if (inserted) {
            it->second = initialScore(ancestor, weighNames, columns.weighsAsDivision(ancestor));
            scores.order.push_back(ancestor);
        }
        const double divisor = level == 0 ? 1.0 : level == 1 ? 2.0 : 3.0 * static_cast<double>(level);
        it->second += contentScore / divisor;
    }
}

// True when a child of the element is a block element.
bool holdsBlock(const xmlNode* element) {
    const NodeList children = childElements(element);
    return std::any_of(children.begin(), children.end(), [](const xmlNode* child) { return isBlockElement(child); });
}

// True for a block whose runs of text are paragraphs of its own (a div, a section, a table cell,
// an article, a main); a p or a quote is one paragraph of its parent.
bool holdsOwnParagraphs(const xmlNode* element) {
    const std::string tag = tagName(element);
    return tag == "div" || tag == "section" || tag == "td" || tag == "article" || tag == "main";
}

// Runs of an element's text parted by two or more line breaks score as paragraphs: of the element
// itself when it is a block of paragraphs (holdsOwnParagraphs), else of the element's parent, as
// the same text written in one p element a run would (a p or a quote). False, and nothing
// scored, for an element of one run and for a pre.
bool scoreBreakParagraphs(Scores& scores, xmlNode* element, bool weighNames, LayoutColumns& columns) {
    if (hasTag(element, "pre")) return false;
    const std::vector<std::string> runs = textsBetweenBreakRuns(element);
    if (runs.size() < 2) return false;
    NodeList ancestors = scoringAncestors(element, columns);
    if (holdsOwnParagraphs(element)) {
        ancestors.insert(ancestors.begin(), element);
        if (holdsBlock(element)) scores.linesBesideEmptyBlocks.insert(element);
        if (static_cast<int>(ancestors.size()) > kMaxAncestors) ancestors.pop_back();
    }
    if (ancestors.empty()) return true;
    for (const std::string& run : runs) {
        const std::size_t length = collapsedLength(run);
        if (length < kMinParagraphLength) continue;
        addToAncestors(scores, ancestors, paragraphScore(run, length, element), weighNames, columns);
    }
    return true;
}

Scores scoreParagraphs(xmlNode* body, const xmlNode* byline, bool weighNames, LayoutColumns& columns) {
    Scores scores;
    for (xmlNode* element : descendantElements(body)) {
        const bool paragraph = isParagraphLike(element);
        if (!paragraph && !holdsLinesOnly(element)) continue;
        if (byline != nullptr && isAncestorOrSelf(byline, element)) continue;
        if (parentElement(element) == nullptr) continue;
        if (!paragraph) {
            scoreBreakParagraphs(scores, element, weighNames, columns);
            continue;
        }
        const std::size_t length = textLength(element);
        if (length < kMinParagraphLength) continue;
        if (scoreBreakParagraphs(scores, element, weighNames, columns)) continue;
        addToAncestors(scores, scoringAncestors(element, columns),
                       paragraphScore(textContent(element), length, element), weighNames, columns);
    }
    return scores;
}

const double* finalScoreOf(const ScoreTable& finals, const xmlNode* node) {
    const auto it = finals.find(node);
    return it == finals.end() ? nullptr : &it->second;
}

// Climbs from the top candidate to ancestors that are wrappers of it or that score about as well.
// In the columns' reading a cell, row or row group of a table that holds data is a part of one
// of its records, so the climb starts from the table.
xmlNode* climb(xmlNode* top, xmlNode* body, const ScoreTable& finals, LayoutColumns& columns) {
    if (columns.readsColumns() && isTablePart(top)) {
        const xmlNode* table = owningTable(top);
        if (table != nullptr && !columns.laysOut(table)) top = const_cast<xmlNode*>(table);
    }
    for (xmlNode* parent = columns.parentOf(top); parent != nullptr && parent != body && !hasTag(parent, "html") &&
                                                  columns.childrenOf(parent, 2).size() == 1;
         parent = columns.parentOf(top)) {
        top = parent;
    }
    const double* topScore = finalScoreOf(finals, top);
    double last = topScore != nullptr ? *topScore : 0.0;
    const double threshold = last / 3;
    for (xmlNode* p = columns.parentOf(top); p != nullptr && p != body; p = columns.parentOf(p)) {
        const double* score = finalScoreOf(finals, p);
        if (score == nullptr) continue;
        if (*score < threshold) break;
        if (*score > last) return p;
        last = *score;
    }
    return top;
}

// The longest article (then main) element whose link density is at most 0.5, when it is long and
// holds the top candidate or most of the page's text; null otherwise.
xmlNode* semanticContainer(xmlNode* body, const xmlNode* top) {
    const double bodyLength = static_cast<double>(textLength(body));
    for (const char* selector : {"article", "main"}) {
        xmlNode* best = nullptr;
        std::size_t bestLength = 0;
        for (xmlNode* element : selectAll(body, selector)) {
            if (linkDensity(element) > kMaxLinkDensity) continue;
            const std::size_t length = textLength(element);
            if (best == nullptr || length > bestLength) {
                best = element;
                bestLength = length;
            }
        }
        if (best != nullptr && bestLength >= 250 &&
            (isAncestorOrSelf(best, top) || static_cast<double>(bestLength) >= 0.5 * bodyLength)) {
            return best;
        }
    }
    return nullptr;
}

bool isRelatedParagraph(const xmlNode* element) {
    if (!hasTag(element, "p")) return false;
    const std::size_t length = textLength(element);
    const double density = linkDensity(element);
    if (length > 80) return density < 0.25;
    if (length == 0 || density != 0.0) return false;
    const std::string text = collapsedText(element);
    return text.find(". ") != std::string::npos || text.back() == '.';
}

// The least score on which a sibling joins the top candidate.
constexpr double kSiblingFloor = 10.0;

// The cells of the table when the block is a cell of a table that lays out the page; none else.
NodeList layoutCellsBeside(const xmlNode* block, LayoutColumns& columns) {
    if (!hasTag(block, "td")) return {};
    const xmlNode* table = owningTable(block);
    return table != nullptr && columns.laysOut(table) ? ownCells(table) : NodeList{};
}

// The score on which a block may join the top candidate: its own, or for a layout table's cell or
// a layout table the best of the block and of the blocks it only wraps (a cell that holds one div
// scores as the div, a table of one cell as the cell). A block of lines beside empty blocks has
// none.
const double* joiningScore(const Scores& scores, const ScoreTable& finals, const xmlNode* block, bool cell) {
    const double* best = nullptr;
    for (const xmlNode* cur = block; cur != nullptr;) {
        const double* score = scores.linesBesideEmptyBlocks.count(cur) == 0 ? finalScoreOf(finals, cur) : nullptr;
        if (score != nullptr && (best == nullptr || *score > *best)) best = score;
        if (!cell) break;
        const NodeList children = childElements(cur);
        cur = children.size() == 1 ? children.front() : nullptr;
    }
    return best;
}

// Which of the blocks join the article on the siblings' rule: the top candidate, a block that
// scores at least the threshold, a paragraph that reads like the article's. Below the top, a
// layout table's cell or a layout table needs the floor alone: the article goes on down its
// column, past an advert row, in sections of a box each. A list of teasers and a layout cell that
// spans rows (a column beside them) join on no score.
std::vector<bool> joinOnScore(const NodeList& blocks, const xmlNode* top, double threshold, const Scores& scores,
                              const ScoreTable& finals, LayoutColumns& columns) {
    std::vector<bool> joins(blocks.size(), false);
    bool belowTop = false;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const bool cell = columns.isLayoutCell(blocks[i]);
        const bool layout = cell || (hasTag(blocks[i], "table") && columns.laysOut(blocks[i]));
        const double bar = layout && belowTop ? kSiblingFloor : threshold;
        belowTop = belowTop || blocks[i] == top;
        if (blocks[i] != top && ((cell && spansRows(blocks[i])) || listsTeasers(blocks[i]))) continue;
        const double* score = joiningScore(scores, finals, blocks[i], layout);
        joins[i] = blocks[i] == top || (score != nullptr && *score >= bar) || isRelatedParagraph(blocks[i]);
    }
    return joins;
}

// The blocks of a column that belong to the article: those that join on score, and from `start`
// to `end` those that do not stand apart; a layout table's cell there stands apart only when it is
// mostly links or a sign-up, as short lines, a short cell and one that spans rows may be the
// article's own (a list of ingredients, results, a second column of its text). The headline's
// block, at `start` when it is found, comes only when it holds more than the headline, which the
// book shows as its title.
void addArticleBlocks(NodeList& content, const NodeList& blocks, const std::vector<bool>& joins, std::size_t start,
                      std::size_t end, bool headlineAtStart, LayoutColumns& columns, const FormHolders& forms) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const bool apart = columns.isLayoutCell(blocks[i]) ? isLinksOrSignUp(blocks[i], forms)
                                                            : standsApart(blocks[i], forms);
        const bool between = i >= start && i <= end && !apart &&
                             !(headlineAtStart && i == start && holdsItsFirstLineOnly(blocks[i]));
        if (joins[i] || between) content.push_back(blocks[i]);
    }
}

// The top candidate with the siblings that score well enough or read like article paragraphs. A
// block of lines beside empty blocks (a box with a clearing block at its top) joins on no score:
// its lines score so that it can be the article itself, but a sidebar of a few short lines would
// reach the floor. A layout table's cells are the blocks of a column, so the article may go on
// in the table's other rows: the cells of the table are each other's siblings.
//
// The article runs from its headline to its last block: a sibling between them belongs to it
// unless it stands apart. A layout table that is the article itself starts at its headline's
// cell too, or at its first when no cell says the title: the rows above it (the site's name, a
// menu) stay out unless they score, and so do rows of links and sign-ups further down.
NodeList withSiblings(xmlNode* top, const Scores& scores, const ScoreTable& finals, LayoutColumns& columns,
                      const std::string& title, const FormHolders& forms) {
    xmlNode* parent = columns.parentOf(top);
    if (parent == nullptr) return {top};
    const double* topScore = finalScoreOf(finals, top);
    const double threshold = std::max(0.2 * (topScore != nullptr ? *topScore : 0.0), kSiblingFloor);
    const NodeList blocks = columns.childrenOf(parent);
    const std::vector<bool> joins = joinOnScore(blocks, top, threshold, scores, finals, columns);
    const std::size_t first = static_cast<std::size_t>(std::find(joins.begin(), joins.end(), true) - joins.begin());
    const std::size_t last =
        blocks.size() - 1 - static_cast<std::size_t>(std::find(joins.rbegin(), joins.rend(), true) - joins.rbegin());
    const std::size_t headline = headlineBefore(blocks, first, title);
    NodeList content;
    addArticleBlocks(content, blocks, joins, std::min(first, headline), last, headline < first, columns, forms);
    if (!hasTag(top, "table") || !columns.laysOut(top)) return content;
    // A layout table that is the article gives the blocks from its headline, or its first block,
    // to its end.
    const NodeList cells = columns.childrenOf(top);
    if (cells.empty()) return content;
    const std::vector<bool> cellJoins = joinOnScore(cells, nullptr, threshold, scores, finals, columns);
    const std::size_t firstCell =
        static_cast<std::size_t>(std::find(cellJoins.begin(), cellJoins.end(), true) - cellJoins.begin());
    const std::size_t cellHeadline = headlineBefore(cells, firstCell, title);
    const bool found = cellHeadline != std::string::npos;
    NodeList articleCells;
    addArticleBlocks(articleCells, cells, cellJoins, found ? cellHeadline : 0, cells.size() - 1, found, columns, forms);
    const auto at = std::find(content.begin(), content.end(), top);
    if (at != content.end()) content.insert(content.erase(at), articleCells.begin(), articleCells.end());
    return content;
}

// The top candidate with the siblings that score well enough or read like article paragraphs, as
// the page reads when its markup nests: a layout table's cell has every cell of its table as its
// sibling, in whatever row.
NodeList withNestedSiblings(xmlNode* top, const Scores& scores, const ScoreTable& finals, LayoutColumns& columns) {
    xmlNode* parent = parentElement(top);
    if (parent == nullptr) return {top};
    const double* topScore = finalScoreOf(finals, top);
    const double threshold = std::max(0.2 * (topScore != nullptr ? *topScore : 0.0), kSiblingFloor);
    const NodeList cells = layoutCellsBeside(top, columns);
    const bool cell = !cells.empty();
    NodeList content;
    for (xmlNode* sibling : cell ? cells : childElements(parent)) {
        const double* score = joiningScore(scores, finals, sibling, cell);
        if (sibling == top || (score != nullptr && *score >= threshold) || isRelatedParagraph(sibling)) {
            content.push_back(sibling);
        }
    }
    return content;
}

// The blocks of the article as the columns read the page, or as its markup nests: its paragraphs
// score their ancestors, the best climbs, and the element the page marks as its article or the
// best with its siblings is the article.
NodeList readArticle(xmlNode* body, const xmlNode* byline, bool weighNames, LayoutColumns& columns,
                     const std::string& title, const FormHolders& forms) {
    const Scores scores = scoreParagraphs(body, byline, weighNames, columns);
    ScoreTable finals;
    xmlNode* top = nullptr;
    double topFinal = 0.0;
    for (xmlNode* candidate : scores.order) {
        const double density = linkDensity(candidate);
        if (density > kMaxLinkDensity) continue;
        const double final = scores.table.at(candidate) * (1.0 - density);
        finals.emplace(candidate, final);
        if (top == nullptr || final > topFinal) {
            top = candidate;
            topFinal = final;
        }
    }
    if (top == nullptr) return {};

    top = climb(top, body, finals, columns);
    if (xmlNode* container = semanticContainer(body, top)) return {container};
    if (!columns.readsColumns()) return withNestedSiblings(top, scores, finals, columns);
    NodeList content = withSiblings(top, scores, finals, columns, title, forms);
    if (xmlNode* item = markedArticleItem(body, top, kMaxLinkDensity)) addArticleItem(content, item, body);
    return content;
}

// The content the scorer chooses, with the cleaned title and the byline read and the byline
// element taken out of the content; the title heading is still there and the text not read. On a
// page laid out by tables the columns' reading adds to the reading of the page as its markup
// nests, and takes nothing from it.
ScoredContent chooseContentNodes(Dom& dom, bool weighNames, const FormHolders& forms) {
    ScoredContent scored;
    ScoreResult& result = scored.result;
    result.title = cleanTitle(dom);
    xmlNode* body = dom.body();
    xmlNode* byline = findByline(body);
    if (byline != nullptr) result.byline = collapsedText(byline);

    LayoutColumns columns;
    NodeList& content = scored.nodes;
    content = readArticle(body, byline, weighNames, columns, result.title, forms);
    if (columns.metLayoutTable()) {
        LayoutColumns nested(false);
        content = uniteChoices(body, readArticle(body, byline, weighNames, nested, result.title, forms), content);
    }

    if (byline != nullptr) {
        const bool inside = std::any_of(content.begin(), content.end(), [byline](const xmlNode* node) {
            return node != byline && isAncestorOrSelf(node, byline);
        });
        if (inside) dom.remove(byline);
    }
    return scored;
}

// The content without the blocks that went from the page: the title heading may be one of them.
void dropRemovedNodes(NodeList& nodes) {
    std::erase_if(nodes, [](const xmlNode* node) { return node->parent == nullptr; });
}

// The text of the content and whether there is any.
void readContentText(ScoredContent& scored) {
    ScoreResult& result = scored.result;
    for (xmlNode* node : scored.nodes) {
        const std::string text = collapsedText(node);
        if (text.empty()) continue;
        if (!result.text.empty()) result.text += ' ';
        result.text += text;
    }
    // The outer HTML of an element is never empty.
    result.found = !scored.nodes.empty();
}

}  // namespace

ScoredContent chooseArticleContent(Dom& dom, const ShownTitle& shownTitle, bool weighNames,
                                   const FormHolders& formHolders) {
    ScoredContent scored = chooseContentNodes(dom, weighNames, formHolders);
    scored.shownTitle = shownTitle(scored.result.title);
    removeTitleHeading(dom, scored.nodes, scored.shownTitle, "");
    dropRemovedNodes(scored.nodes);
    readContentText(scored);
    return scored;
}

ScoreResult scoreArticle(Dom& dom, const std::string& givenTitle) {
    ScoredContent scored = chooseContentNodes(dom, true, findFormHolders(dom.body()));
    removeTitleHeading(dom, scored.nodes, scored.result.title, givenTitle);
    dropRemovedNodes(scored.nodes);
    readContentText(scored);
    for (xmlNode* node : scored.nodes) scored.result.html += outerHtml(node);
    scored.result.found = !scored.result.html.empty();
    return std::move(scored.result);
}

}  // namespace qb::extract::detail
