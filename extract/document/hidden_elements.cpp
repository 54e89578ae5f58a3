#include "extract/document/hidden_elements.h"

#include <set>

#include "core/helpers.h"
#include "extract/document/selector.h"

namespace qb::extract::detail {

namespace {

const SelectorList& removalSelector() {
    static const SelectorList list = parseSelector(
        "script, style, link, meta, template, noscript, iframe, frame, frameset, object, embed, form, "
        "button, input, select, textarea, label, dialog, canvas, svg, video, audio, nav, header, footer, "
        "aside, menu");
    return list;
}

// The fixed tags that name page furniture by what it is, which may yet hold the article.
const SelectorList& landmarkSelector() {
    static const SelectorList list = parseSelector("nav, header, footer, aside, menu");
    return list;
}

const std::set<std::string, std::less<>>& hiddenRoles() {
    static const std::set<std::string, std::less<>> roles = {
        "navigation", "banner", "contentinfo", "complementary", "search",
        "dialog",     "alertdialog", "menu",  "menubar",       "toolbar"};
    return roles;
}

// Built at program start, as the tables the token test reads.
[[maybe_unused]] const bool kTablesReady = (hiddenRoles(), true);

// True when the element has an attribute that can hide it: one walk over its attributes, since
// most elements have none of them.
bool hasHidingAttribute(const xmlNode* el) {
    for (const xmlAttr* a = el->properties; a != nullptr; a = a->next) {
        if (a->name == nullptr) continue;
        const std::string_view name(reinterpret_cast<const char*>(a->name));
        if (name == "role" || name == "hidden" || name == "aria-hidden" || name == "style") return true;
    }
    return false;
}

// True when a part of the text between "-" and "_" is the word; no list of parts is made, as a
// token may be millions of parts long.
bool holdsPart(std::string_view text, std::string_view word) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '-' || text[i] == '_') {
            if (text.substr(start, i - start) == word) return true;
            start = i + 1;
        }
    }
    return false;
}

// True when the role attribute names a landmark or a dialog.
bool hasFurnitureRole(const xmlNode* el) {
    std::string copy;
    return hasAttr(el, "role") && hiddenRoles().count(attrView(el, "role", copy)) != 0;
}

// True when an attribute hides the element from sight: hidden, aria-hidden (a picture aside) or an
// inline display:none.
bool isHiddenFromSight(const xmlNode* el) {
    std::string copy;
    if (hasAttr(el, "hidden")) return true;
    if (attrView(el, "aria-hidden", copy) == "true" && !hasTag(el, "img")) return true;
    const std::string_view style = attrView(el, "style", copy);
    return style.find("display:none") != std::string_view::npos || style.find("display: none") != std::string_view::npos;
}

}  // namespace

bool isHiddenElement(const xmlNode* el) {
    return hasHidingAttribute(el) && (hasFurnitureRole(el) || isHiddenFromSight(el));
}

bool isRemovedTag(const xmlNode* element) { return matchesAny(removalSelector(), element); }

FixedRemoval fixedRemoval(const xmlNode* element) {
    const bool hiding = hasHidingAttribute(element);
    if (hiding && isHiddenFromSight(element)) return FixedRemoval::always;
    if (matchesAny(landmarkSelector(), element)) return FixedRemoval::landmark;
    if (isRemovedTag(element)) return FixedRemoval::always;
    return hiding && hasFurnitureRole(element) ? FixedRemoval::landmark : FixedRemoval::none;
}

bool startsAsScreenReaderToken(std::string_view lowered) {
    for (const std::string_view lead : {"sr", "screenreader", "screen-reader", "screen_reader", "visually"}) {
        if (!lowered.starts_with(lead)) continue;
        std::string_view rest = lowered.substr(lead.size());
        if (!rest.empty() && (rest.front() == '-' || rest.front() == '_') &&
            (rest.substr(1).starts_with("only") || rest.substr(1).starts_with("hidden"))) {
            return true;
        }
        if (rest.starts_with("only") || rest.starts_with("hidden")) return true;
    }
    return false;
}

bool isScreenReaderToken(const std::string& token) {
    const std::string lowered = qb::toLowerAscii(token);
    return startsAsScreenReaderToken(lowered) || holdsPart(lowered, "screenreader");
}

}  // namespace qb::extract::detail
