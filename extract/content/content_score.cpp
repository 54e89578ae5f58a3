// Content scoring: paragraphs give points to their ancestors, the best-scoring ancestor (or a
// semantic article or main container) and its related siblings become the article's content.

#include "extract/content/content_score.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/helpers.h"
#include "extract/content/break_runs.h"
#include "extract/content/clean_hidden.h"
#include "extract/content/comma_points.h"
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

// True when some text below the node shows a character; stops at the first.
bool showsText(const xmlNode* node) {
    for (const xmlNode* cur = node; cur != nullptr; cur = nextBelow(node, cur)) {
        if (isText(cur) && cur->content != nullptr &&
            collapsedLength(reinterpret_cast<const char*>(cur->content)) > 0) {
            return true;
        }
    }
    return false;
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

double initialScore(const xmlNode* element, bool weighNames) {
    double score = tagWeight(tagName(element));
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

NodeList scoringAncestors(const xmlNode* element) {
    NodeList ancestors;
    for (xmlNode* p = parentElement(element); p != nullptr && static_cast<int>(ancestors.size()) < kMaxAncestors;
         p = parentElement(p)) {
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
    // Each block's score from its own paragraphs alone, those in no block of their own inside it,
    // and how many of them are prose.
    ScoreTable own;
    std::unordered_map<const xmlNode*, int> ownProse;
};

// Code points of the shortest paragraph that reads as prose, when it holds a comma.
constexpr std::size_t kProseLength = 80;

// A paragraph's points, and whether it reads as prose: long, with a comma.
struct Paragraph {
    double points = 0.0;
    bool prose = false;
};

// True when the element is code or holds some: its commas part arguments, not names.
bool holdsCode(const xmlNode* element) {
    return hasTag(element, "pre") || findFirstDescendant(element, codeSelector()) != nullptr;
}

// The points of a paragraph of the element: its commas, those of a list of names only aside, and
// one for each hundred code points up to three.
Paragraph paragraphScore(const std::string& text, std::size_t length, const xmlNode* element) {
    const int commas = listsNamesOnly(text) && !holdsCode(element) ? 1 : commaScore(text);
    const double points = commas + static_cast<double>(std::min<std::size_t>(length / 100, 3));
    return {points, commas > 1 && length >= kProseLength};
}

// Gives a paragraph's score to its ancestors, the nearest first, with the level's divisor; the
// nearest holds it as its own.
void addToAncestors(Scores& scores, const NodeList& ancestors, Paragraph paragraph, bool weighNames) {
    const double contentScore = paragraph.points;
    for (std::size_t level = 0; level < ancestors.size(); ++level) {
        xmlNode* ancestor = ancestors[level];
        auto [it, inserted] = scores.table.try_emplace(ancestor, 0.0);
        if (inserted) {
            it->second = initialScore(ancestor, weighNames);
            scores.order.push_back(ancestor);
            scores.own.emplace(ancestor, it->second);
        }
        const double divisor = level == 0 ? 1.0 : level == 1 ? 2.0 : 3.0 * static_cast<double>(level);
        it->second += contentScore / divisor;
    }
    if (ancestors.empty()) return;
    scores.own[ancestors.front()] += contentScore;
    if (paragraph.prose) ++scores.ownProse[ancestors.front()];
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
bool scoreBreakParagraphs(Scores& scores, xmlNode* element, bool weighNames) {
    if (hasTag(element, "pre")) return false;
    const std::vector<std::string> runs = textsBetweenBreakRuns(element);
    if (runs.size() < 2) return false;
    NodeList ancestors = scoringAncestors(element);
    if (holdsOwnParagraphs(element)) {
        ancestors.insert(ancestors.begin(), element);
        if (holdsBlock(element)) scores.linesBesideEmptyBlocks.insert(element);
        if (static_cast<int>(ancestors.size()) > kMaxAncestors) ancestors.pop_back();
    }
    if (ancestors.empty()) return true;
    for (const std::string& run : runs) {
        const std::size_t length = collapsedLength(run);
        if (length < kMinParagraphLength) continue;
        addToAncestors(scores, ancestors, paragraphScore(run, length, element), weighNames);
    }
    return true;
}

Scores scoreParagraphs(xmlNode* body, const xmlNode* byline, bool weighNames) {
    Scores scores;
    for (xmlNode* element : descendantElements(body)) {
        const bool paragraph = isParagraphLike(element);
        if (!paragraph && !holdsLinesOnly(element)) continue;
        if (byline != nullptr && isAncestorOrSelf(byline, element)) continue;
        if (parentElement(element) == nullptr) continue;
        if (!paragraph) {
            scoreBreakParagraphs(scores, element, weighNames);
            continue;
        }
        const std::size_t length = textLength(element);
        if (length < kMinParagraphLength) continue;
        if (scoreBreakParagraphs(scores, element, weighNames)) continue;
        addToAncestors(scores, scoringAncestors(element), paragraphScore(textContent(element), length, element),
                       weighNames);
    }
    return scores;
}

const double* finalScoreOf(const ScoreTable& finals, const xmlNode* node) {
    const auto it = finals.find(node);
    return it == finals.end() ? nullptr : &it->second;
}

// Whether each table asked about lays out the page, its shape read once.
class LayoutTables {
public:
    bool laysOut(const xmlNode* table) {
        const auto it = answers_.find(table);
        if (it != answers_.end()) return it->second;
        return answers_.emplace(table, !holdsData(table)).first->second;
    }
    // True for a cell of a table that lays out the page: a column of the page, which its row and
    // table do not wrap.
    bool isCell(const xmlNode* node) {
        if (!hasTag(node, "td")) return false;
        const xmlNode* table = owningTable(node);
        return table != nullptr && laysOut(table);
    }

private:
    std::unordered_map<const xmlNode*, bool> answers_;
};

// Climbs from the top candidate to ancestors that are wrappers of it or that score about as well,
// up to a layout table's cell.
xmlNode* climb(xmlNode* top, xmlNode* body, const ScoreTable& finals, LayoutTables& layout) {
    bool cell = layout.isCell(top);
    for (xmlNode* parent = parentElement(top); !cell && parent != nullptr && parent != body &&
                                               !hasTag(parent, "html") && childElements(parent).size() == 1;
         parent = parentElement(top)) {
        top = parent;
        cell = layout.isCell(top);
    }
    if (cell) return top;
    const double* topScore = finalScoreOf(finals, top);
    double last = topScore != nullptr ? *topScore : 0.0;
    const double threshold = last / 3;
    for (xmlNode* p = parentElement(top); p != nullptr && p != body; p = parentElement(p)) {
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

// A cell of a layout table around the article's block, and whether it stands in the block's row.
struct LayoutCell {
    xmlNode* cell;
    bool inBlocksRow;
};

// The cells of the layout tables around the block, the nearest table first, up to a table that
// holds data; the cells around the block are not among them, nor those that span rows: columns
// beside the rows (a navigation column, a sidebar).
std::vector<LayoutCell> layoutCellsAround(const xmlNode* block, LayoutTables& layout) {
    std::unordered_set<const xmlNode*> around;
    for (const xmlNode* node = block; node != nullptr; node = parentElement(node)) around.insert(node);
    std::vector<LayoutCell> cells;
    for (const xmlNode* table = owningTable(parentElement(block)); table != nullptr && layout.laysOut(table);
         table = owningTable(parentElement(table))) {
        for (xmlNode* cell : ownCells(table)) {
            if (around.count(cell) == 0 && !spansRows(cell)) {
                cells.push_back({cell, around.count(parentElement(cell)) != 0});
            }
        }
    }
    return cells;
}

// The ways a block may join the top candidate: as its sibling, as a cell of a layout table in the
// top's row, or as a cell of another row of such a table.
enum class Join { sibling, cellInRow, cellInOtherRow };

// The score on which a block joins the top candidate, and for a cell of another row the number of
// its own paragraphs that are prose.
struct Joining {
    double score = 0.0;
    int prose = 0;
};

// The block's joining score, or none: its own, and for a layout table's cell the best of the
// cell and of the blocks it only wraps (a cell that holds one div scores as the div). A cell of
// another row scores on its own paragraphs alone, those in no block of their own inside it: the
// article goes on there in paragraphs, while a row of teasers in boxes of their own does not. A
// block of lines beside empty blocks has none.
std::optional<Joining> joiningScore(const Scores& scores, const ScoreTable& finals, const xmlNode* block,
                                    Join join) {
    std::optional<Joining> best;
    for (const xmlNode* cur = block; cur != nullptr;) {
        const double* final = scores.linesBesideEmptyBlocks.count(cur) == 0 ? finalScoreOf(finals, cur) : nullptr;
        if (final != nullptr) {
            Joining joining{*final, 0};
            if (join == Join::cellInOtherRow) {
                // The own paragraphs' share of the score, less the link density as the whole's.
                const double raw = scores.table.at(cur);
                const double own = scores.own.at(cur);
                joining.score = raw != 0.0 ? own * (*final / raw) : own;
                const auto prose = scores.ownProse.find(cur);
                joining.prose = prose == scores.ownProse.end() ? 0 : prose->second;
            }
            if (!best || joining.score > best->score) best = joining;
        }
        if (join == Join::sibling) break;
        const NodeList children = childElements(cur);
        cur = children.size() == 1 ? children.front() : nullptr;
    }
    return best;
}

// The top candidate with the siblings that score well enough or read like article paragraphs. A
// block of lines beside empty blocks (a box with a clearing block at its top) joins on no score:
// its lines score so that it can be the article itself, but a sidebar of a few short lines would
// reach the floor. When the top candidate is a layout table's cell, the article may go on in the
// table's other cells and rows, and in those of the layout tables around it: a cell joins on the
// siblings' score, and one of another row also when it holds two paragraphs of prose of its own,
// while a column of links, forms or boxes stays out.
NodeList withSiblings(xmlNode* top, const Scores& scores, const ScoreTable& finals, LayoutTables& layout) {
    xmlNode* parent = parentElement(top);
    if (parent == nullptr) return {top};
    const double* topScore = finalScoreOf(finals, top);
    const double threshold = std::max(0.2 * (topScore != nullptr ? *topScore : 0.0), 10.0);
    NodeList content;
    if (!layout.isCell(top)) {
        for (xmlNode* sibling : childElements(parent)) {
            const std::optional<Joining> joining = joiningScore(scores, finals, sibling, Join::sibling);
            if (sibling == top || (joining && joining->score >= threshold) || isRelatedParagraph(sibling)) {
                content.push_back(sibling);
            }
        }
        return content;
    }
    // A layout table's cell has the cells of the layout tables around it for siblings.
    std::unordered_set<const xmlNode*> chosen = {top};
    for (const LayoutCell& around : layoutCellsAround(top, layout)) {
        const std::optional<Joining> joining =
            joiningScore(scores, finals, around.cell, around.inBlocksRow ? Join::cellInRow : Join::cellInOtherRow);
        if (joining && (joining->score >= threshold || joining->prose >= 2)) chosen.insert(around.cell);
    }
    if (chosen.size() == 1) return {top};
    // The chosen cells in the order of the page, below the outermost table around them.
    const xmlNode* root = parent;
    for (const xmlNode* table = owningTable(parent); table != nullptr; table = owningTable(parentElement(table))) {
        root = table;
    }
    for (xmlNode* cur = root->children; cur != nullptr;) {
        if (chosen.count(cur) != 0) {
            content.push_back(cur);
            cur = nextPastSubtree(root, cur);
        } else {
            cur = nextBelow(root, cur);
        }
    }
    return content;
}

// The content the scorer chooses, with the cleaned title and the byline read and the byline
// element taken out of the content; the title heading is still there and the text not read.
ScoredContent chooseContentNodes(Dom& dom, bool weighNames) {
    ScoredContent scored;
    ScoreResult& result = scored.result;
    result.title = cleanTitle(dom);
    xmlNode* body = dom.body();
    xmlNode* byline = findByline(body);
    if (byline != nullptr) result.byline = collapsedText(byline);

    const Scores scores = scoreParagraphs(body, byline, weighNames);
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
    if (top == nullptr) return scored;

    LayoutTables layout;
    top = climb(top, body, finals, layout);
    NodeList& content = scored.nodes;
    if (xmlNode* container = semanticContainer(body, top)) {
        content.push_back(container);
    } else {
        content = withSiblings(top, scores, finals, layout);
    }

    if (byline != nullptr) {
        const bool inside = std::any_of(content.begin(), content.end(), [byline](const xmlNode* node) {
            return node != byline && isAncestorOrSelf(node, byline);
        });
        if (inside) dom.remove(byline);
    }
    return scored;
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

ScoredContent chooseArticleContent(Dom& dom, const ShownTitle& shownTitle, bool weighNames) {
    ScoredContent scored = chooseContentNodes(dom, weighNames);
    scored.shownTitle = shownTitle(scored.result.title);
    removeTitleHeading(dom, scored.nodes, scored.shownTitle, "");
    readContentText(scored);
    return scored;
}

ScoreResult scoreArticle(Dom& dom, const std::string& givenTitle) {
    ScoredContent scored = chooseContentNodes(dom, true);
    removeTitleHeading(dom, scored.nodes, scored.result.title, givenTitle);
    readContentText(scored);
    for (xmlNode* node : scored.nodes) scored.result.html += outerHtml(node);
    scored.result.found = !scored.result.html.empty();
    return std::move(scored.result);
}

}  // namespace qb::extract::detail
