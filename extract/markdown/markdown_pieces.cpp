#include "extract/markdown/markdown_pieces.h"

#include <algorithm>
#include <optional>

#include "core/checked_append.h"
#include "core/work_cancel.h"
#include "extract/markdown/text_to_html.h"

namespace qb::extract::detail {
namespace {

bool startsWith(std::string_view text, std::string_view part) { return text.substr(0, part.size()) == part; }
bool endsWith(std::string_view text, std::string_view part) {
    return text.size() >= part.size() && text.substr(text.size() - part.size()) == part;
}

// Renders pieces of one text. A piece that may use link references is rendered after the
// stretches that may define them (and before the last one, which cannot be followed), and
// their own rendering, which does not depend on the piece, is taken off again.
class PieceRenderer {
public:
    PieceRenderer(std::string_view part, const MarkdownPlan& plan) : part_(part), plan_(plan) {}

    bool hasDefinitions() const {
        return !plan_.definitions.empty() || plan_.lastDefinitionsBegin != std::string_view::npos;
    }

    // The rendering of [begin, end); nothing when the definitions did not render around it as alone.
    std::optional<std::string> render(std::size_t begin, std::size_t end, bool withDefinitions) {
        std::string input;
        if (withDefinitions) input = plan_.definitions;
        appendAligned(input, part_.substr(begin, end - begin), begin);
        const bool withLast = withDefinitions && plan_.lastDefinitionsBegin != std::string_view::npos && end < part_.size();
        if (withLast) appendAligned(input, lastStretch(), plan_.lastDefinitionsBegin);
        std::string html = renderMarkdown(input);
        if (!withDefinitions) return html;
        const std::optional<std::string>& after = withLast ? lastHtml() : std::optional<std::string>(std::string());
        const std::string& before = definitionsHtml();
        if (!after || html.size() < before.size() + after->size() || !startsWith(html, before) || !endsWith(html, *after))
            return std::nullopt;
        return html.substr(before.size(), html.size() - before.size() - after->size());
    }

private:
    std::string_view lastStretch() const { return part_.substr(plan_.lastDefinitionsBegin); }

    const std::string& definitionsHtml() {
        if (!definitionsHtml_) definitionsHtml_ = renderMarkdown(plan_.definitions);
        return *definitionsHtml_;
    }

    // The last stretch's rendering after the other definitions; nothing when it does not follow theirs.
    const std::optional<std::string>& lastHtml() {
        if (!lastDone_) {
            lastDone_ = true;
            std::string input = plan_.definitions;
            appendAligned(input, lastStretch(), plan_.lastDefinitionsBegin);
            const std::string html = renderMarkdown(input);
            if (startsWith(html, definitionsHtml())) lastHtml_ = html.substr(definitionsHtml().size());
        }
        return lastHtml_;
    }

    std::string_view part_;
    const MarkdownPlan& plan_;
    std::optional<std::string> definitionsHtml_;
    bool lastDone_ = false;
    std::optional<std::string> lastHtml_;
};

}  // namespace

std::string renderMarkdownInPieces(std::string_view text, const MarkdownPlan& plan, const MarkdownTuning& tuning) {
    const std::string_view part = text.substr(0, plan.markdownEnd);
    const std::vector<MarkdownPiece>& pieces = plan.pieces;
    if (pieces.size() <= 1) return renderMarkdown(std::string(part));
    // Each rendering that repeats the definitions renders at least as much of the text besides.
    const double together = tuning.pieceCost > 0 ? std::max(tuning.pieceCost, plan.definitionsCost) : 0;
    PieceRenderer renderer(part, plan);
    ChunkedText html;
    for (std::size_t i = 0; i < pieces.size();) {
        checkWorkCancel();
        double cost = pieces[i].cost;
        bool refers = pieces[i].refers;
        std::size_t j = i + 1;
        for (; j < pieces.size() && cost + pieces[j].cost <= together; ++j) {
            cost += pieces[j].cost;
            refers = refers || pieces[j].refers;
        }
        const bool whole = i == 0 && j == pieces.size();
        const std::size_t end = j < pieces.size() ? pieces[j].begin : part.size();
        std::optional<std::string> piece =
            renderer.render(pieces[i].begin, end, refers && !whole && renderer.hasDefinitions());
        // The definitions rendered otherwise than alone: the text is rendered in one go.
        if (!piece) return renderMarkdown(std::string(part));
        html.appendPiece(std::move(*piece));
        i = j;
    }
    return html.join();
}

}  // namespace qb::extract::detail
