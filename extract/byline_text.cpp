#include "extract/byline_text.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "extract/byline_words.h"
#include "extract/selector.h"

namespace qb::extract::detail {

namespace {

// What stands between a word and the one before it, weakest first.
enum class Gap { none, space, piece, separator };

struct Word {
    std::string text;
    std::string folded;
    unsigned kinds = 0;
    Gap before = Gap::none;
    std::string mark;  // the separator before the word: "," for commas, else as written ("-", "|")
    bool dropped = false;
};

constexpr std::string_view kSeparators[] = {",", "\uFF0C", "\u3001", "\u060C", ";", "|", "\u2022", "\u00B7"};
constexpr std::string_view kCommas[] = {",", "\uFF0C", "\u3001", "\u060C", ";"};

bool isComma(std::string_view mark) {
    for (std::string_view c : kCommas) {
        if (mark == c) return true;
    }
    return false;
}

// The marks between two words as one: a comma among them, else the first ("-", "|").
void addMark(std::string& marks, std::string_view mark) {
    if (marks == ",") return;
    if (isComma(mark)) {
        marks = ",";
    } else if (marks.empty()) {
        marks = std::string(mark);
    }
}

// Removes the separators at the word's end (atEnd) or start; gives their mark ("" for none).
std::string stripSeparators(std::string& word, bool atEnd) {
    std::string marks;
    for (bool again = true; again;) {
        again = false;
        for (std::string_view s : kSeparators) {
            if (word.size() <= s.size()) continue;
            const std::size_t at = atEnd ? word.size() - s.size() : 0;
            if (std::string_view(word).substr(at, s.size()) != s) continue;
            word.erase(at, s.size());
            addMark(marks, s);
            again = true;
        }
    }
    return marks;
}

bool isAddress(std::string_view word) {
    return word.rfind("http://", 0) == 0 || word.rfind("https://", 0) == 0 || word.rfind("www.", 0) == 0;
}

// A handle or an e-mail address gives nothing; a handle glued to a name ("Doe@janedoe") gives
// the name. False when nothing of the word is left.
bool withoutHandle(std::string& word) {
    const std::size_t at = word.find('@');
    if (at == std::string::npos) return true;
    if (at == 0 || word.find('.', at) != std::string::npos) return false;
    word.erase(at);
    return true;
}

std::vector<Word> wordsOf(const std::vector<std::string>& pieces) {
    std::vector<Word> words;
    Gap pending = Gap::none;
    std::string mark;
    const auto separate = [&](std::string_view m) {
        pending = Gap::separator;
        addMark(mark, m);
    };
    for (const std::string& piece : pieces) {
        if (!words.empty()) pending = std::max(pending, Gap::piece);
        for (std::string text : splitWords(piece)) {
            const std::string leading = stripSeparators(text, false);
            if (!leading.empty()) separate(leading);
            const std::string trailing = stripSeparators(text, true);
            const bool glued = text.find('@') != std::string::npos;
            if (isAddress(text) || !withoutHandle(text)) {
                separate(",");
                continue;
            }
            std::string folded = foldedWord(text);
            if (folded.empty() && !isJoinerWord(text)) {
                separate(text);
                continue;
            }
            const unsigned kinds = bylineWordKinds(folded);
            words.push_back({std::move(text), std::move(folded), kinds, std::max(pending, Gap::space),
                             pending == Gap::separator ? mark : std::string()});
            pending = Gap::none;
            mark.clear();
            if (!trailing.empty()) separate(trailing);
            if (glued) separate(",");
        }
    }
    if (!words.empty()) words.front().before = Gap::none;
    return words;
}

bool isNumber(const Word& w) { return isNumberWord(w.text); }

// Every run of words around a number that says a date, a time, a reading time or a count.
void dropDatesAndCounts(std::vector<Word>& words) {
    constexpr unsigned kBefore = kMonthWord | kWeekdayWord | kConnectorWord | kLeadWord;
    constexpr unsigned kAfter = kMonthWord | kWeekdayWord | kClockWord | kUnitWord | kConnectorWord;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!isNumber(words[i])) continue;
        std::size_t first = i;
        while (first > 0 && (isNumber(words[first - 1]) || (words[first - 1].kinds & kBefore) != 0)) --first;
        std::size_t last = i;
        while (last + 1 < words.size() && (isNumber(words[last + 1]) || (words[last + 1].kinds & kAfter) != 0)) {
            ++last;
        }
        // A word that only connects ends no date: "5 de Lima" keeps "de".
        while (last > i && (words[last].kinds & (kAfter & ~kConnectorWord)) == 0 && !isNumber(words[last])) --last;
        for (std::size_t k = first; k <= last; ++k) words[k].dropped = true;
        i = last;
    }
}

void dropLabelPhrases(std::vector<Word>& words) {
    std::vector<std::string> folded;
    folded.reserve(words.size());
    for (const Word& w : words) folded.push_back(w.folded);
    for (std::size_t i = 0; i < words.size();) {
        const std::size_t n = labelPhraseAt(folded, i);
        for (std::size_t k = i; k < i + n; ++k) words[k].dropped = true;
        i += n > 0 ? n : 1;
    }
}

// The live words of each part; a part ends where a piece or a separator does.
std::vector<std::vector<Word*>> partsOf(std::vector<Word>& words) {
    std::vector<std::vector<Word*>> parts;
    for (Word& w : words) {
        if (parts.empty() || w.before >= Gap::piece) parts.emplace_back();
        if (!w.dropped) parts.back().push_back(&w);
    }
    return parts;
}

void dropLabelWordsAtEnds(std::vector<Word*>& part) {
    while (!part.empty() && (part.front()->kinds & kLabelWord) != 0) {
        part.front()->dropped = true;
        part.erase(part.begin());
    }
    while (!part.empty() && (part.back()->kinds & kLabelWord) != 0) {
        part.back()->dropped = true;
        part.pop_back();
    }
}

Word* firstLive(std::vector<Word>& words, std::size_t from, std::size_t& at) {
    for (at = from; at < words.size(); ++at) {
        if (!words[at].dropped) return &words[at];
    }
    return nullptr;
}

// Drops one leading "By" ("By:", "by", "BY"), with a "by" doubled after it ("By by", "Byby"),
// and "Written by", "Posted by" or "Author:". True when one was there.
bool dropLeadingBy(std::vector<Word>& words) {
    std::size_t at = 0;
    Word* first = firstLive(words, 0, at);
    if (first == nullptr) return false;
    std::size_t nextAt = 0;
    Word* next = firstLive(words, at + 1, nextAt);
    const std::string& f = first->folded;
    if ((f == "written" || f == "posted" || f == "words" || f == "story" || f == "text" || f == "reported") &&
        next != nullptr && next->folded == "by") {
        first->dropped = next->dropped = true;
        return true;
    }
    if ((f == "author" || f == "authors" || f == "autor" || f == "auteur") && first->text.back() == ':') {
        first->dropped = true;
        return true;
    }
    if (f != "by" && f != "byby") return false;
    first->dropped = true;
    if (f == "by" && next != nullptr && next->folded == "by") next->dropped = true;
    return true;
}

bool isRoleOrQualifier(const Word* w) { return (w->kinds & (kRoleWord | kQualifierWord)) != 0; }

// Drops job titles: a part that is only a title ("Editor", "Senior Staff Technologist"), and a
// title after a name of two words or more ("Jane Doe Games Editor"). What follows a title after
// a name is the title's organisation and goes too. A name that holds a title word ("Mark Editor")
// stays whole.
void dropRoles(std::vector<std::vector<Word*>>& parts) {
    bool nameSeen = false;
    bool rest = false;
    for (std::vector<Word*>& part : parts) {
        if (part.empty()) continue;
        if (rest) {
            for (Word* w : part) w->dropped = true;
            continue;
        }
        if (std::all_of(part.begin(), part.end(), [](const Word* w) { return isJoinerWord(w->text); })) continue;
        std::size_t start = part.size();
        while (start > 0 && isRoleOrQualifier(part[start - 1])) --start;
        // The title starts at its first role word or at a qualifier before it.
        std::size_t firstRole = start;
        while (firstRole < part.size() && (part[firstRole]->kinds & kRoleWord) == 0) ++firstRole;
        if (firstRole == part.size()) {
            nameSeen = true;
            continue;
        }
        if (start == 0) {
            for (Word* w : part) w->dropped = true;
            rest = nameSeen;
            continue;
        }
        // Leave the name two words at least: qualifiers go back to the name.
        if (start < 2) start = std::min<std::size_t>(2, firstRole);
        if (start >= 2) {
            for (std::size_t k = start; k < part.size(); ++k) part[k]->dropped = true;
            rest = true;
        }
        nameSeen = true;
    }
}

// A part that says the same words as an earlier one goes.
void dropRepeatedParts(const std::vector<std::vector<Word*>>& parts) {
    std::unordered_set<std::string> seen;
    for (const std::vector<Word*>& part : parts) {
        std::string key;
        for (const Word* w : part) {
            if (!w->dropped) key += w->folded + ' ';
        }
        if (key.empty()) continue;
        if (!seen.insert(key).second) {
            for (Word* w : part) w->dropped = true;
        }
    }
}

// A joiner left at either end by a dropped word goes: "Jane Doe and 5 others".
void dropJoinersAtEnds(std::vector<Word>& words) {
    const auto trim = [](auto begin, auto end) {
        bool droppedBefore = false;
        for (auto it = begin; it != end; ++it) {
            if (it->dropped) {
                droppedBefore = true;
                continue;
            }
            if (!droppedBefore || !isJoinerWord(it->text)) break;
            it->dropped = true;
        }
    };
    trim(words.begin(), words.end());
    trim(words.rbegin(), words.rend());
}

// True when no live word can be part of a name: nothing is left, or only date words ("April").
bool holdsNoName(const std::vector<Word>& words) {
    for (const Word& w : words) {
        if (!w.dropped && (w.kinds & (kMonthWord | kWeekdayWord | kLeadWord)) == 0) return false;
    }
    return true;
}

std::string joined(const std::vector<Word>& words) {
    std::string out;
    Gap gap = Gap::none;
    std::string mark;
    for (const Word& w : words) {
        gap = std::max(gap, w.before);
        if (w.before == Gap::separator) addMark(mark, w.mark);
        if (w.dropped) continue;
        if (!out.empty()) {
            if (gap != Gap::separator) {
                out += ' ';
            } else if (mark == "," || mark.empty()) {
                out += ", ";
            } else {
                out += ' ' + mark + ' ';
            }
        }
        out += w.text;
        gap = Gap::none;
        mark.clear();
    }
    return out;
}

}  // namespace

std::string nameInLine(const std::vector<std::string>& pieces, bool* prefixed) {
    if (prefixed != nullptr) *prefixed = false;
    std::vector<Word> words = wordsOf(pieces);
    dropDatesAndCounts(words);
    dropLabelPhrases(words);
    {
        std::vector<std::vector<Word*>> parts = partsOf(words);
        for (std::vector<Word*>& part : parts) dropLabelWordsAtEnds(part);
    }
    const bool by = dropLeadingBy(words);
    std::vector<std::vector<Word*>> parts = partsOf(words);
    dropRoles(parts);
    parts = partsOf(words);
    dropRepeatedParts(parts);
    dropJoinersAtEnds(words);
    if (holdsNoName(words)) return {};
    if (prefixed != nullptr) *prefixed = by;
    return joined(words);
}

std::string authorName(const std::string& text) { return nameInLine({text}); }

}  // namespace qb::extract::detail
