#pragma once
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "extract/document/dom.h"

// Inline elements that are part of running text: a link, a span or an emphasis inside a
// sentence, whose words the sentence needs whatever the element's class says.
namespace qb::extract::detail {

// True for an element of phrasing content (a, span, em, strong, code, ...), which a block holds
// inside its lines.
bool isPhrasingElement(const xmlNode* node);

// True when the element's text has a paragraph's length and a text below it ends a sentence, or
// ends one and goes on.
bool holdsParagraphSentence(const xmlNode* element);

// Answers, for one page, whether an inline element is part of running text. The lines of each
// block are read once.
class RunningText {
public:
    // namedAsFurniture tells whether an element's class or id names it as page furniture; the
    // words of such elements are not the sentence around another one.
    explicit RunningText(std::function<bool(const xmlNode*)> namedAsFurniture);

    // True when the element is phrasing content that holds words and nothing but phrasing
    // content, its nearest block (the root at most) is not a heading, and either
    //   - the block's own lines hold, outside every element named as furniture, a letter or the
    //     end of a sentence: a sentence around the element; or
    //   - the element holds a sentence of a paragraph's length itself.
    // An inline label that is the whole of its block's lines, or sits only among other
    // furniture, is not part of running text.
    bool holds(const xmlNode* element, const xmlNode* root);

    // True when the element, or an element named as furniture around it, stands inside a
    // sentence of its line ("Sign up for our <a>newsletter</a> to ..."): between it and the
    // line's start or the furniture before it the line holds a letter, and between it and the
    // line's end or the furniture after it a letter or the end of a sentence. A label at either
    // end of its line, or beside other furniture, does not.
    bool insideSentence(const xmlNode* element, const xmlNode* root);

private:
    bool linesOutsideFurniture(const xmlNode* block);
    void readSentences(const xmlNode* block);

    std::function<bool(const xmlNode*)> namedAsFurniture_;
    std::unordered_map<const xmlNode*, bool> blockLines_;
    // The blocks read, and for their inline elements named as furniture (the outermost of each
    // nest) whether each stands inside a sentence.
    std::unordered_set<const xmlNode*> sentencesRead_;
    std::unordered_map<const xmlNode*, bool> inSentence_;
};

}  // namespace qb::extract::detail
