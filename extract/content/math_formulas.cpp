/*
 * Turns each formula below a root into a code element, so that it lives on as plain text. The pass
 * collects the formulas first, then asks for each one's text and changes the tree. That text comes
 * from three sources tried in turn, a later one only when those before it collapse to nothing.
 */
#include "extract/content/math_formulas.h"

#include <string_view>

#include "extract/document/selector.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

const SelectorList& mathSelector() {
    static const SelectorList list = parseSelector("math");
    return list;
}

const SelectorList& texSelector() {
    static const SelectorList list = parseSelector("annotation[encoding=\"application/x-tex\"]");
    return list;
}

bool isAnnotation(const xmlNode* node) { return hasTag(node, "annotation") || hasTag(node, "annotation-xml"); }

// The texts of the formula's tokens outside its annotations, each collapsed, joined by one blank.
std::string tokenTexts(const xmlNode* math) {
    std::string text;
    for (xmlNode* cur = math->children; cur != nullptr;) {
        // An annotation is passed over with all it holds, since it restates the formula and would
        // repeat it in the text. Tokens x, = and 2 give "x = 2".
        if (isAnnotation(cur)) {
            cur = nextPastSubtree(math, cur);
            continue;
        }
        if (isText(cur) && cur->content != nullptr) {
            const std::string piece = collapseWhitespace(reinterpret_cast<const char*>(cur->content));
            if (!piece.empty()) text += (text.empty() ? "" : " ") + piece;
        }
        cur = nextBelow(math, cur);
    }
    return text;
}

}  // namespace

std::string formulaText(const xmlNode* math) {
    if (const xmlNode* tex = findFirstDescendant(math, texSelector())) {
        const std::string source = collapsedText(tex);
        if (!source.empty()) return source;
    }
    const std::string alt = collapseWhitespace(getAttr(math, "alttext"));
    return alt.empty() ? tokenTexts(math) : alt;
}

void replaceMathFormulas(Dom& dom, xmlNode* root) {
    for (xmlNode* math : selectAllParsed(root, mathSelector())) {
        // The list was taken before any change, so a math nested in one already replaced or
        // removed is still in it and is skipped here.
        if (!isInDocument(math)) continue;
        const std::string text = formulaText(math);
        if (text.empty()) {
            dom.remove(math);
            continue;
        }
        xmlNode* code = dom.createElement("code");
        insertChild(code, dom.createText(text), nullptr);
        dom.replace(math, code);
    }
}

}  // namespace qb::extract::detail
