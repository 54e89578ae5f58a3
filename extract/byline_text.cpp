#include "extract/byline_text.h"

#include <algorithm>
#include <string_view>

#include "extract/author_names.h"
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
    return std::find(std::begin(kCommas), std::end(kCommas), mark) != std::end(kCommas);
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

// The separator that the text at `at` begins with (atEnd: that ends at `at`), or "".
std::string_view separatorAt(std::string_view word, std::size_t at, bool atEnd) {
    for (std::string_view s : kSeparators) {
        if (atEnd ? at >= s.size() && word.substr(at - s.size(), s.size()) == s : word.substr(at, s.size()) == s) {
            return s;
        }
    }
    return {};
}

// Removes the separators at the word's end (atEnd) or start, leaving one byte at least; gives
// their mark ("" for none). One pass over them and one erase, however many there are.
std::string stripSeparators(std::string& word, bool atEnd) {
    std::string marks;
    std::size_t begin = 0;
    std::size_t end = word.size();
    for (;;) {
        const std::string_view s = separatorAt(word, atEnd ? end : begin, atEnd);
        if (s.empty() || end - begin <= s.size()) break;
        if (atEnd) {
            end -= s.size();
        } else {
            begin += s.size();
        }
        addMark(marks, s);
    }
    word.erase(end);
    word.erase(0, begin);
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

// Every run of words around a number that says a date, a time, a reading time or a count. A run
// reaches back no further than the end of the run before it, so each word is looked at a few
// times at most.
void dropDatesAndCounts(std::vector<Word>& words) {
    constexpr unsigned kBefore = kMonthWord | kWeekdayWord | kConnectorWord | kLeadWord;
    constexpr unsigned kAfter = kMonthWord | kWeekdayWord | kClockWord | kUnitWord | kConnectorWord;
    std::size_t floor = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!isNumber(words[i])) continue;
        std::size_t first = i;
        while (first > floor && (isNumber(words[first - 1]) || (words[first - 1].kinds & kBefore) != 0)) --first;
        std::size_t last = i;
        while (last + 1 < words.size() && (isNumber(words[last + 1]) || (words[last + 1].kinds & kAfter) != 0)) {
            ++last;
        }
        // A word that only connects ends no date: "5 de Lima" keeps "de".
        while (last > i && (words[last].kinds & (kAfter & ~kConnectorWord)) == 0 && !isNumber(words[last])) --last;
        for (std::size_t k = first; k <= last; ++k) words[k].dropped = true;
        i = last;
        floor = last + 1;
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

void dropLabelWordsAtEnds(const std::vector<Word*>& part) {
    const auto isLabel = [](const Word* w) { return (w->kinds & kLabelWord) != 0; };
    const auto front = std::find_if_not(part.begin(), part.end(), isLabel);
    for (auto it = part.begin(); it != front; ++it) (*it)->dropped = true;
    for (auto it = part.rbegin(); it != part.rend() && it.base() != front && isLabel(*it); ++it) (*it)->dropped = true;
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

// A section named after "in" ends the name: "Jane Doe in <a>Politics</a>" drops "in" and the
// element's words. Only where the section is an element of its own: "Women in Tech" is a name.
void dropSections(std::vector<Word>& words) {
    bool nameBefore = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        Word& w = words[i];
        if (w.dropped) continue;
        if (w.text != "in" || !nameBefore || i + 1 >= words.size() || words[i + 1].before < Gap::piece) {
            nameBefore = nameBefore || !isJoinerWord(w.text);
            continue;
        }
        w.dropped = true;
        std::size_t k = i + 1;
        do {
            words[k++].dropped = true;
        } while (k < words.size() && words[k].before < Gap::piece);
        i = k - 1;
    }
}

// A word that ends with a colon labels what follows ("Автор:", "Total:"): a name never does.
void dropColonLabels(std::vector<Word>& words) {
    for (Word& w : words) {
        const std::string_view text(w.text);
        if (text.ends_with(":") || text.ends_with("\uFF1A")) w.dropped = true;
    }
}

bool isRoleOrQualifier(const Word* w) { return (w->kinds & (kRoleWord | kQualifierWord)) != 0; }

// A run of live words between two pieces, separators or joiners, as the job titles see it.
struct Segment {
    std::vector<Word*> words;  // a leading joiner among them
    bool joined = false;       // a joiner ("and") stands right before its words
    enum Kind { joinerOnly, name, title, nameAndTitle } kind = name;
    std::size_t titleFrom = 0;  // nameAndTitle: the title's first word
};

void classify(Segment& s) {
    const std::size_t begin = isJoinerWord(s.words.front()->text) ? 1 : 0;
    if (begin == s.words.size()) {
        s.kind = Segment::joinerOnly;
        return;
    }
    std::size_t start = s.words.size();
    while (start > begin && isRoleOrQualifier(s.words[start - 1])) --start;
    // The title starts at its first role word or at a qualifier before it.
    std::size_t firstRole = start;
    while (firstRole < s.words.size() && (s.words[firstRole]->kinds & kRoleWord) == 0) ++firstRole;
    if (firstRole == s.words.size()) {
        s.kind = Segment::name;
    } else if (start == begin) {
        s.kind = Segment::title;
    } else {
        // Leave the name two words at least: qualifiers go back to the name ("Mark Editor" stays).
        if (start - begin < 2) start = std::min(begin + 2, firstRole);
        s.kind = start - begin >= 2 ? Segment::nameAndTitle : Segment::name;
        s.titleFrom = start;
    }
}

std::vector<Segment> segmentsOf(std::vector<Word>& words) {
    std::vector<Segment> segments;
    Gap gap = Gap::none;
    for (Word& w : words) {
        gap = std::max(gap, w.before);
        if (w.dropped) continue;
        const bool joiner = isJoinerWord(w.text);
        if (segments.empty() || gap >= Gap::piece || joiner) {
            if (!segments.empty()) classify(segments.back());
            const bool afterJoiner = !segments.empty() && segments.back().kind == Segment::joinerOnly;
            segments.emplace_back();
            segments.back().joined = joiner || afterJoiner;
        }
        segments.back().words.push_back(&w);
        gap = Gap::none;
    }
    if (!segments.empty()) classify(segments.back());
    return segments;
}

// Drops job titles: a part that is only a title ("Editor", "Senior Staff Technologist"), and a
// title after a name of two words or more ("Jane Doe Games Editor"). What follows a title after a
// name is the title's organisation and goes too, up to the next name: a part after "and", right
// after the title, or a part followed by a title of its own ("Jane Doe, Editor, and John Roe,
// Reporter" keeps both names). A name that holds a title word ("Mark Editor") stays whole.
void dropRoles(std::vector<Word>& words) {
    std::vector<Segment> segments = segmentsOf(words);
    std::erase_if(segments, [](const Segment& s) { return s.kind == Segment::joinerOnly; });
    enum class After { name, title, organisation } after = After::name;
    bool nameSeen = false;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        Segment& s = segments[k];
        if (after != After::name && s.kind != Segment::title) {
            const bool titleNext = k + 1 < segments.size() && segments[k + 1].kind == Segment::title;
            if (!titleNext && !(after == After::title && s.joined)) {
                for (Word* w : s.words) w->dropped = true;
                after = After::organisation;
                continue;
            }
            after = After::name;
        }
        switch (s.kind) {
            case Segment::title:
                for (Word* w : s.words) w->dropped = true;
                if (nameSeen) after = After::title;
                break;
            case Segment::nameAndTitle:
                for (std::size_t i = s.titleFrom; i < s.words.size(); ++i) s.words[i]->dropped = true;
                nameSeen = true;
                after = After::title;
                break;
            default:
                nameSeen = true;
                break;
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

// The live words as names: a part ends at a piece or a separator, and is joined to the one
// before by the separator's mark (", ", " - "), or a space after a piece or before a joiner that
// followed dropped words ("Jane Doe, Editor, and John Roe" gives "Jane Doe and John Roe").
void addNames(const std::vector<Word>& words, AuthorNames& names) {
    std::string part;
    std::string joiner;
    Gap gap = Gap::none;
    std::string mark;
    bool droppedBetween = false;
    for (const Word& w : words) {
        gap = std::max(gap, w.before);
        if (w.before == Gap::separator) addMark(mark, w.mark);
        if (w.dropped) {
            droppedBetween = true;
            continue;
        }
        if (!part.empty() && gap >= Gap::piece) {
            names.add(part, joiner);
            part.clear();
            if (gap == Gap::piece || (droppedBetween && isJoinerWord(w.text))) {
                joiner = " ";
            } else {
                joiner = mark == "," || mark.empty() ? ", " : ' ' + mark + ' ';
            }
        }
        if (!part.empty()) part += ' ';
        part += w.text;
        gap = Gap::none;
        mark.clear();
        droppedBetween = false;
    }
    names.add(part, joiner);
}

}  // namespace

void namesInLine(const std::vector<std::string>& pieces, AuthorNames& names, bool* prefixed) {
    if (prefixed != nullptr) *prefixed = false;
    std::vector<Word> words = wordsOf(pieces);
    dropDatesAndCounts(words);
    dropLabelPhrases(words);
    for (const std::vector<Word*>& part : partsOf(words)) dropLabelWordsAtEnds(part);
    const bool by = dropLeadingBy(words);
    dropColonLabels(words);
    dropSections(words);
    dropRoles(words);
    dropJoinersAtEnds(words);
    if (holdsNoName(words)) return;
    if (prefixed != nullptr) *prefixed = by;
    addNames(words, names);
}

std::string nameInLine(const std::vector<std::string>& pieces, bool* prefixed) {
    AuthorNames names;
    namesInLine(pieces, names, prefixed);
    return names.text();
}

std::string authorName(const std::string& text) { return nameInLine({text}); }

}  // namespace qb::extract::detail
