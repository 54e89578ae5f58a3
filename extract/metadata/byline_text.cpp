#include "extract/metadata/byline_text.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

#include "extract/metadata/author_names.h"
#include "extract/metadata/byline_words.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

// What stands between a word and the one before it, weakest first.
enum class Gap : std::uint8_t { none, space, piece, separator };

// A part of the line's text, or of its folded words.
struct Span {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
};

// The separators between two words: the first as written ("-", "|"), and whether a comma (or a
// bracket left open) was among them.
struct Mark {
    Span first;
    bool comma = false;
};

// One word of the line, in 24 bytes: the words of a line of n bytes take a few times n bytes.
// Its text is a span of the line's buffer, its folded form runs in the folded buffer up to the
// next word's.
struct Word {
    Span text;
    std::uint32_t foldedAt = 0;
    std::uint32_t markAt = 0;  // the separators before the word: the first as written
    std::uint16_t markSize = 0;
    std::uint16_t kinds = 0;
    Gap before = Gap::none;
    bool markComma = false;  // a comma (or a bracket left open) among those separators
    bool dropped = false;

    Mark mark() const { return {{markAt, markSize}, markComma}; }
};

// The longest separator kept as written; a longer run of symbols parts names as a comma does.
constexpr std::size_t kMaxMarkBytes = 16;

constexpr std::string_view kCommas[] = {",", "\uFF0C", "\u3001", "\u060C", ";"};
constexpr std::string_view kOtherSeparators[] = {"|", "\u2022", "\u00B7"};
// Brackets that a word leaves open at its end ("人氣(") or closes at its start: they part words.
constexpr std::string_view kOpenBrackets[] = {"(", "[", "\uFF08"};
constexpr std::string_view kCloseBrackets[] = {")", "]", "\uFF09"};
constexpr std::string_view kColons[] = {":", "\uFF1A"};

bool isOneOf(std::string_view text, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

template <std::size_t N>
bool isOneOf(std::string_view text, const std::string_view (&list)[N]) {
    return std::find(std::begin(list), std::end(list), text) != std::end(list);
}

// The separator that the text at `at` begins with (atEnd: that ends at `at`), or "".
std::string_view separatorAt(std::string_view word, std::size_t at, bool atEnd) {
    const auto found = [&](std::string_view s) {
        return atEnd ? at >= s.size() && word.substr(at - s.size(), s.size()) == s : word.substr(at, s.size()) == s;
    };
    for (std::string_view s : kCommas) {
        if (found(s)) return s;
    }
    for (std::string_view s : kOtherSeparators) {
        if (found(s)) return s;
    }
    for (std::string_view s : atEnd ? kOpenBrackets : kCloseBrackets) {
        if (found(s)) return s;
    }
    return {};
}

bool opensBracket(std::string_view text) {
    return std::any_of(std::begin(kOpenBrackets), std::end(kOpenBrackets),
                       [text](std::string_view b) { return text.starts_with(b); });
}
bool closesBracket(std::string_view text) {
    return std::any_of(std::begin(kCloseBrackets), std::end(kCloseBrackets),
                       [text](std::string_view b) { return text.ends_with(b); });
}

bool isAddress(std::string_view word) {
    return word.starts_with("http://") || word.starts_with("https://") || word.starts_with("www.");
}

bool endsWithColon(std::string_view word) {
    return std::any_of(std::begin(kColons), std::end(kColons), [word](std::string_view c) { return word.ends_with(c); });
}

// Where the label of a word that holds a colon inside it ends ("作者：林美玲", "Author:Jane"), or
// 0: after a fullwidth colon anywhere, or an ASCII one between two letters (not "6:08").
std::size_t innerColonEnd(std::string_view word) {
    const auto isLetterByte = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
    };
    for (std::size_t i = 1; i + 1 < word.size(); ++i) {
        if (word.compare(i, 3, "\uFF1A") == 0 && i + 3 < word.size()) return i + 3;
        if (word[i] == ':' && isLetterByte(static_cast<unsigned char>(word[i - 1])) &&
            isLetterByte(static_cast<unsigned char>(word[i + 1]))) {
            return i + 1;
        }
    }
    return 0;
}

// The words of one line: the texts of neighbouring elements in order, and what stands between
// their words.
class Line {
public:
    explicit Line(const std::vector<std::string>& pieces);

    std::vector<Word> words;

    std::string_view text(const Word& w) const { return view(text_, w.text); }
    std::string_view folded(const Word& w) const {
        const std::size_t i = static_cast<std::size_t>(&w - words.data());
        const std::size_t end = i + 1 < words.size() ? words[i + 1].foldedAt : folded_.size();
        return std::string_view(folded_).substr(w.foldedAt, end - w.foldedAt);
    }
    std::string_view text(const Mark& m) const { return view(text_, m.first); }
    bool isNumber(const Word& w) const { return isNumberWord(text(w)); }
    bool isJoiner(const Word& w) const { return isJoinerWord(text(w)); }
    bool isColonEnded(const Word& w) const { return endsWithColon(text(w)); }
    // Ends the word's text before its trailing colon.
    void dropColon(Word& w) const;

private:
    static std::string_view view(const std::string& buffer, Span s) { return {buffer.data() + s.at, s.size}; }

    void addPiece(std::size_t begin, std::size_t end);
    void addWord(std::size_t begin, std::size_t end);
    void addBareWord(std::size_t begin, std::size_t end);
    void separate(std::size_t at, std::size_t size);

    std::string text_;
    std::string folded_;
    Gap pending_ = Gap::none;
    Mark mark_;
    bool markSet_ = false;
};

Line::Line(const std::vector<std::string>& pieces) {
    std::size_t bytes = 0;
    for (const std::string& piece : pieces) bytes += piece.size() + 1;
    // Spans count in 32 bits; no line of a page comes near.
    if (bytes > std::numeric_limits<std::uint32_t>::max()) return;
    text_.reserve(bytes);
    folded_.reserve(bytes);
    std::size_t count = 0;  // the words, at most, so that the list is allocated once
    for (const std::string& piece : pieces) {
        bool inWord = false;
        for (std::size_t i = 0; i < piece.size();) {
            std::size_t len = 1;
            const bool space = isSpaceAt(piece, i, len);
            if (!space && !inWord) ++count;
            inWord = !space;
            i += len;
        }
    }
    words.reserve(count + count / 8);
    for (const std::string& piece : pieces) {
        const std::size_t begin = text_.size();
        text_ += piece;
        if (!words.empty()) pending_ = std::max(pending_, Gap::piece);
        addPiece(begin, text_.size());
    }
    if (!words.empty()) words.front().before = Gap::none;
}

void Line::addPiece(std::size_t begin, std::size_t end) {
    const std::string_view all(text_);
    std::size_t start = begin;
    for (std::size_t i = begin; i < end;) {
        std::size_t len = 1;
        if (isSpaceAt(all.substr(0, end), i, len)) {
            if (i > start) addWord(start, i);
            i += len;
            start = i;
        } else {
            ++i;
        }
    }
    if (end > start) addWord(start, end);
}

void Line::separate(std::size_t at, std::size_t size) {
    pending_ = Gap::separator;
    const std::string_view s = std::string_view(text_).substr(at, size);
    if (isOneOf(s, kCommas) || isOneOf(s, kOpenBrackets) || isOneOf(s, kCloseBrackets)) mark_.comma = true;
    if (!markSet_) {
        mark_.first = {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(size)};
        markSet_ = true;
    }
}

void Line::addWord(std::size_t begin, std::size_t end) {
    const std::string_view all(text_);
    // Separators at the start, then at the end, leaving one byte at least.
    for (;;) {
        const std::string_view s = separatorAt(all.substr(0, end), begin, false);
        if (s.empty() || end - begin <= s.size()) break;
        separate(begin, s.size());
        begin += s.size();
    }
    std::size_t trailing = end;
    for (;;) {
        const std::string_view s = separatorAt(all.substr(0, trailing), trailing, true);
        if (s.empty() || trailing - begin <= s.size()) break;
        trailing -= s.size();
    }
    if (isAddress(all.substr(begin, trailing - begin))) {
        separate(begin, 0);
        mark_.comma = true;
    } else {
        // A label glued to its name by a colon is a word of its own.
        for (std::size_t label = innerColonEnd(all.substr(begin, trailing - begin)); label > 0;
             label = innerColonEnd(all.substr(begin, trailing - begin))) {
            addBareWord(begin, begin + label);
            begin += label;
        }
        addBareWord(begin, trailing);
    }
    // The trailing separators, in their order.
    for (std::size_t at = trailing; at < end;) {
        const std::string_view s = separatorAt(all.substr(0, end), at, false);
        const std::size_t size = s.empty() ? end - at : s.size();
        separate(at, size);
        at += size;
    }
}

void Line::addBareWord(std::size_t begin, std::size_t end) {
    std::string_view word = std::string_view(text_).substr(begin, end - begin);
    // A handle or an e-mail address gives nothing; a handle glued to a name ("Doe@janedoe") gives
    // the name.
    const std::size_t at = word.find('@');
    const bool handle = at != std::string_view::npos;
    if (handle && (at == 0 || word.find('.', at) != std::string_view::npos)) {
        separate(begin, 0);
        mark_.comma = true;
        return;
    }
    if (handle) word = word.substr(0, at);
    const std::size_t foldedAt = folded_.size();
    appendFoldedWord(folded_, word);
    const Span folded{static_cast<std::uint32_t>(foldedAt), static_cast<std::uint32_t>(folded_.size() - foldedAt)};
    if (folded.size == 0 && !isJoinerWord(word)) {
        separate(begin, word.size());
        return;
    }
    Word w;
    w.text = {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(word.size())};
    w.foldedAt = folded.at;
    w.kinds = static_cast<std::uint16_t>(bylineWordKinds(view(folded_, folded)));
    w.before = std::max(pending_, Gap::space);
    if (pending_ == Gap::separator) {
        w.markComma = mark_.comma || mark_.first.size > kMaxMarkBytes;
        if (mark_.first.size <= kMaxMarkBytes) {
            w.markAt = mark_.first.at;
            w.markSize = static_cast<std::uint16_t>(mark_.first.size);
        }
    }
    words.push_back(w);
    pending_ = Gap::none;
    mark_ = Mark{};
    markSet_ = false;
    if (handle) {
        separate(begin + at, 0);
        mark_.comma = true;
    }
}

void Line::dropColon(Word& w) const {
    for (std::string_view c : kColons) {
        if (text(w).ends_with(c) && w.text.size > c.size()) {
            w.text.size -= static_cast<std::uint32_t>(c.size());
            return;
        }
    }
}

bool has(const Word& w, unsigned kinds) { return (w.kinds & kinds) != 0; }

// The first live word at or after `from`, or words.size().
std::size_t nextLive(const std::vector<Word>& words, std::size_t from) {
    while (from < words.size() && words[from].dropped) ++from;
    return from;
}

// The end of the part that holds word `i`: the next word after a piece or a separator.
std::size_t partEnd(const std::vector<Word>& words, std::size_t i) {
    std::size_t end = i + 1;
    while (end < words.size() && words[end].before < Gap::piece) ++end;
    return end;
}

// Every run of words around a number that says a date, a time, a reading time or a count ("5
// min read", "留言(42)"). A run reaches back no further than the end of the run before it, so
// each word is looked at a few times at most.
void dropDatesAndCounts(Line& line) {
    constexpr unsigned kBefore = kMonthWord | kWeekdayWord | kConnectorWord | kLeadWord;
    constexpr unsigned kAfter = kMonthWord | kWeekdayWord | kClockWord | kUnitWord | kConnectorWord;
    std::vector<Word>& words = line.words;
    std::size_t floor = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!line.isNumber(words[i])) continue;
        std::size_t first = i;
        while (first > floor && (line.isNumber(words[first - 1]) || has(words[first - 1], kBefore))) --first;
        // A count in brackets after what it counts: "留言(42)", "views (1,024)".
        const bool bracketed = opensBracket(line.text(words[i])) || isOneOf(line.text(words[i].mark()), kOpenBrackets);
        if (first == i && i > floor && bracketed && has(words[i - 1], kCountWord)) --first;
        std::size_t last = i;
        while (last + 1 < words.size() && (line.isNumber(words[last + 1]) || has(words[last + 1], kAfter))) ++last;
        // A word that only connects ends no date: "5 de Lima" keeps "de".
        while (last > i && !has(words[last], kAfter & ~kConnectorWord) && !line.isNumber(words[last])) --last;
        for (std::size_t k = first; k <= last; ++k) words[k].dropped = true;
        i = last;
        floor = last + 1;
    }
}

void dropLabelPhrases(Line& line) {
    std::vector<Word>& words = line.words;
    const auto folded = [&](std::size_t k) { return line.folded(words[k]); };
    for (std::size_t i = 0; i < words.size();) {
        const std::size_t n = labelPhraseAt(words.size(), i, folded);
        for (std::size_t k = i; k < i + n; ++k) words[k].dropped = true;
        i += n > 0 ? n : 1;
    }
}

// Link labels at either end of a part ("Follow", "Bio"): a part ends where a piece or a separator
// does.
void dropLabelWordsAtEnds(Line& line) {
    std::vector<Word>& words = line.words;
    for (std::size_t begin = 0; begin < words.size();) {
        const std::size_t end = partEnd(words, begin);
        std::size_t front = begin;
        for (; front < end; ++front) {
            if (words[front].dropped) continue;
            if (!has(words[front], kLabelWord)) break;
            words[front].dropped = true;
        }
        for (std::size_t k = end; k > front; --k) {
            if (words[k - 1].dropped) continue;
            if (!has(words[k - 1], kLabelWord)) break;
            words[k - 1].dropped = true;
        }
        begin = end;
    }
}

// True when the part's first live word at `i` opens a credit: "Photos by", "Photo:",
// "Illustration von".
bool opensCredit(const Line& line, std::size_t i) {
    const std::vector<Word>& words = line.words;
    if (!has(words[i], kCreditWord)) return false;
    if (line.isColonEnded(words[i])) return true;
    const std::size_t next = nextLive(words, i + 1);
    return next < words.size() && words[next].before < Gap::piece && has(words[next], kByWord);
}

// A credit is not a byline: from a part that opens with one ("Photos by John Roe") up to the next
// part that opens with a "By" or a label ("· Text: Jane Doe"), or the end.
void dropCredits(Line& line) {
    std::vector<Word>& words = line.words;
    bool inCredit = false;
    for (std::size_t begin = 0; begin < words.size();) {
        const std::size_t end = partEnd(words, begin);
        const std::size_t first = nextLive(words, begin);
        if (first < end) {
            if (opensCredit(line, first)) {
                inCredit = true;
            } else if (inCredit && (line.folded(words[first]) == "by" || line.isColonEnded(words[first]))) {
                inCredit = false;
            }
        }
        if (inCredit) {
            for (std::size_t k = begin; k < end; ++k) words[k].dropped = true;
        }
        begin = end;
    }
}

// A word other than "by" that says "by" before a name ("Von", "Par", "Por"), when a name of two
// words or more follows: "Von Miller" is a name.
bool isOtherBy(std::string_view folded) {
    return isOneOf(folded, {"von", "par", "por", "di", "door", "av", "af", "przez"});
}

// True when the word begins with a small Latin letter, as a name's particle does ("der", "de").
bool startsSmall(std::string_view word) { return !word.empty() && word[0] >= 'a' && word[0] <= 'z'; }

// Drops one leading "By" ("By:", "by", "BY", "Von", "Par"), with a "by" doubled after it ("By
// by", "Byby"), and "Written by", "Posted by", "Posted in <section> by" or "Author:". True when
// one was there.
bool dropLeadingBy(Line& line) {
    std::vector<Word>& words = line.words;
    const std::size_t at = nextLive(words, 0);
    if (at == words.size()) return false;
    Word& first = words[at];
    const std::size_t nextAt = nextLive(words, at + 1);
    Word* next = nextAt < words.size() ? &words[nextAt] : nullptr;
    const std::string_view f = line.folded(first);
    if (isOneOf(f, {"posted", "filed", "published"}) && next != nullptr &&
        isOneOf(line.folded(*next), {"in", "under"})) {
        // "Posted in <a>Tech</a> by Jane Doe": the section stands between the label and its "by".
        constexpr int kMaxSectionWords = 8;
        std::size_t k = nextLive(words, nextAt + 1);
        for (int seen = 0; k < words.size() && seen < kMaxSectionWords; k = nextLive(words, k + 1), ++seen) {
            if (line.folded(words[k]) != "by") continue;
            for (std::size_t d = at; d <= k; ++d) words[d].dropped = true;
            return true;
        }
    }
    // What was made, then "by": "Written by", "Text and photos by", "Words & pictures by",
    // "Erstellt von", "Ein Kommentar von".
    constexpr int kMaxMadeWords = 4;
    int made = 0;
    for (std::size_t k = at; k < words.size() && made <= kMaxMadeWords; k = nextLive(words, k + 1), ++made) {
        const std::string_view w = line.folded(words[k]);
        if (w == "by" || isOtherBy(w)) {
            if (made == 0) break;
            for (std::size_t d = at; d <= k; ++d) words[d].dropped = true;
            return true;
        }
        const bool madeWord = isOneOf(w, {"written", "posted", "words", "story", "text", "reported", "reporting",
                                          "edited", "interview", "research", "compiled", "produced", "a", "an",
                                          "comment", "commentary", "analysis", "column", "review", "erstellt",
                                          "geschrieben", "verfasst", "ein", "eine", "kommentar", "gastbeitrag",
                                          "analyse", "essay", "bericht", "reportage", "un", "une", "una", "uno"});
        if (!madeWord && !has(words[k], kCreditWord) && !line.isJoiner(words[k])) break;
    }
    if (has(first, kWriterWord) && line.isColonEnded(first)) {
        first.dropped = true;
        return true;
    }
    if (isOtherBy(f)) {
        // Written small, it says "by" ("von lupa"), unless a particle follows it ("von der
        // Leyen"). Written with a capital, it does when the name after it has two words or more up
        // to a joiner or a separator, the first written with a capital: "Von Miller and Jane Doe"
        // and "Von der Leyen" are names.
        if (next == nullptr) return false;
        if (startsSmall(line.text(first)) && !isOneOf(line.text(*next), {"der", "den", "dem", "des", "zu", "zur", "zum"})) {
            first.dropped = true;
            return true;
        }
        if (startsSmall(line.text(*next))) return false;
        int after = 0;
        for (std::size_t k = nextAt; k < words.size() && after < 2; k = nextLive(words, k + 1)) {
            if (line.isJoiner(words[k]) || (k > nextAt && words[k].before >= Gap::piece)) break;
            ++after;
        }
        if (after < 2) return false;
        first.dropped = true;
        return true;
    }
    if (f != "by" && f != "byby") return false;
    first.dropped = true;
    if (f == "by" && next != nullptr && line.folded(*next) == "by") next->dropped = true;
    return true;
}

// What the live words after a colon at `colon` are, up to the next colon or the end.
enum class AfterColon { nothing, title, name };

AfterColon afterColon(const Line& line, std::size_t colon) {
    const std::vector<Word>& words = line.words;
    AfterColon after = AfterColon::nothing;
    for (std::size_t k = nextLive(words, colon + 1); k < words.size(); k = nextLive(words, k + 1)) {
        const Word& w = words[k];
        if (line.isJoiner(w)) continue;
        if (!has(w, kRoleWord | kQualifierWord)) return AfterColon::name;
        if (has(w, kRoleWord)) after = AfterColon::title;
        if (line.isColonEnded(w)) break;
    }
    return after;
}

void dropFrom(std::vector<Word>& words, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) words[k].dropped = true;
}

// The first live word after `i` begins a name of its own.
void beginName(Line& line, std::size_t i) {
    const std::size_t next = nextLive(line.words, i + 1);
    if (next == line.words.size()) return;
    Word& w = line.words[next];
    w.before = Gap::separator;
    w.markComma = true;
    w.markSize = 0;
}

// A colon parts a label from what it labels, or a name from what is said of it:
//  - before any name, the words before it are a label and go ("Author:", "Автор:", "作者："),
//    unless a job title alone follows: then they are the name ("林美玲：中央社記者");
//  - the words before the first colon of the line's first part are a label too when a name follows
//    and they end in a word that labels ("Video Desk: Jane Doe", "Senior Editor: Jane Doe"); a name
//    before a colon stays ("Иван Петров: корреспондент", a title this table does not know);
//  - after a name, a label opens a part, or follows the name after a label or "By" ("Words:
//    Jane Doe  Pictures: John Roe", "文：林美玲　攝影：王小明"): a writer's label ("Autor:") names
//    one more writer, any other ("Redakcja:", "Pictures:", "Lesedauer:") goes with what follows it
//    up to the next writer's label ("Autorin: Anna Schmidt · Autor: Peter Müller" names both,
//    "Autor: Jan Nowak, Redakcja: Anna Kowalska" one);
//  - else the colon ends the name, and what follows it (a job title, a date) goes: "Jane Doe:
//    Senior Editor".
void endNameAtColon(Line& line, bool prefixed) {
    constexpr unsigned kLabelEnds = kDeskWord | kRoleWord | kCreditWord | kLabelWord | kLeadWord | kWriterWord;
    std::vector<Word>& words = line.words;
    bool nameSeen = false;        // a name word before, in this part or an earlier one
    bool nameInEarlier = false;   // a name word in an earlier part
    bool liveInPart = false;      // a live word before, in this part
    bool labelDropped = false;    // the words before the first colon went as a label
    bool labelled = prefixed;     // a label or a "By" went before the first name
    bool othersLabel = false;     // the words go, up to a writer's label
    std::size_t partStart = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        Word& w = words[i];
        if (i > 0 && w.before >= Gap::piece) {
            nameInEarlier = nameSeen;
            liveInPart = false;
            partStart = i;
        }
        if (w.dropped) continue;
        const bool opensPart = !liveInPart;
        liveInPart = true;
        if (!line.isColonEnded(w)) {
            if (othersLabel) {
                w.dropped = true;
            } else {
                nameSeen = nameSeen || !line.isJoiner(w);
            }
            continue;
        }
        if (nameSeen && (opensPart || ((labelled || othersLabel) && has(w, kLabelEnds)))) {
            w.dropped = true;
            othersLabel = !has(w, kWriterWord);
            if (!othersLabel) beginName(line, i);
            continue;
        }
        if (othersLabel) {
            w.dropped = true;
            continue;
        }
        const AfterColon after = afterColon(line, i);
        if (!nameSeen && after != AfterColon::title) {
            w.dropped = true;
            labelled = true;
            continue;
        }
        if (!nameInEarlier && !labelDropped && after == AfterColon::name && has(w, kLabelEnds)) {
            dropFrom(words, partStart, i + 1);
            labelDropped = true;
            labelled = true;
            nameSeen = false;
            continue;
        }
        line.dropColon(w);
        dropFrom(words, i + 1, words.size());
        return;
    }
}

// A word that places the post in a section or on a platform: "in", "發表在".
bool isSectionWord(std::string_view text) {
    return isOneOf(text, {"in", "\u767C\u8868\u5728", "\u53D1\u8868\u5728", "\u767C\u8868\u65BC", "\u53D1\u8868\u4E8E"});
}

// A section or platform named after "in" ends the name: "Jane Doe in <a>Politics</a>" drops "in"
// and the element's words. Only where the section is an element of its own: "Women in Tech" is a
// name.
void dropSections(Line& line) {
    std::vector<Word>& words = line.words;
    bool nameBefore = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        Word& w = words[i];
        if (w.dropped) continue;
        if (!isSectionWord(line.text(w)) || !nameBefore || i + 1 >= words.size() || words[i + 1].before < Gap::piece) {
            nameBefore = nameBefore || !line.isJoiner(w);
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

// A word that opens a bracket of co-authors: "(avec", "(with", "(and".
bool opensCoAuthors(const Line& line, const Word& w) {
    const std::string_view text = line.text(w);
    for (std::string_view open : kOpenBrackets) {
        if (!text.starts_with(open)) continue;
        const std::string_view rest = text.substr(open.size());
        return isJoinerWord(rest) ||
               isOneOf(line.folded(w), {"with", "avec", "mit", "con", "com", "met", "med", "feat"});
    }
    return false;
}

// A bracket of co-authors that ends a name names them beside it: "Martin Roux (avec Léa Blanc et
// Paul Noir)" gives the three. The word that opens it goes, and the first co-author begins a name.
void openCoAuthors(Line& line, std::size_t open, std::size_t close) {
    std::vector<Word>& words = line.words;
    words[open].dropped = true;
    const std::size_t first = nextLive(words, open + 1);
    if (first > close) return;
    words[first].before = Gap::separator;
    words[first].markComma = true;
    words[first].markSize = 0;
    for (std::string_view c : kCloseBrackets) {
        if (line.text(words[close]).ends_with(c) && words[close].text.size > c.size()) {
            words[close].text.size -= static_cast<std::uint32_t>(c.size());
            break;
        }
    }
}

// A part in brackets that ends a name describes it ("Jane Doe (Bruxelles, bureau européen)",
// "John Roe (AFP)") and goes, unless it names co-authors; one inside a name stays ("Bruno
// (Henrique Zecchin) Rodrigues").
void dropBracketedDescriptions(Line& line) {
    std::vector<Word>& words = line.words;
    constexpr std::size_t kMaxBracketWords = 16;
    bool nameBefore = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i].dropped) continue;
        if (!nameBefore || !opensBracket(line.text(words[i]))) {
            nameBefore = nameBefore || !line.isJoiner(words[i]);
            continue;
        }
        std::size_t close = i;
        while (close < words.size() && close - i < kMaxBracketWords && !closesBracket(line.text(words[close]))) ++close;
        if (close == words.size() || close - i >= kMaxBracketWords) continue;
        const std::size_t after = nextLive(words, close + 1);
        bool endsName = after == words.size();
        for (std::size_t k = close + 1; !endsName && k <= after; ++k) endsName = words[k].before >= Gap::piece;
        if (endsName && opensCoAuthors(line, words[i])) {
            openCoAuthors(line, i, close);
        } else if (endsName) {
            for (std::size_t k = i; k <= close; ++k) words[k].dropped = true;
        }
        i = close;
    }
}

bool isRoleOrQualifier(const Word& w) { return has(w, kRoleWord | kQualifierWord); }

// A run of live words between two pieces, separators or joiners, as the job titles see it: the
// positions [from, to) of the list of live words.
struct Segment {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    std::uint32_t titleFrom = 0;  // nameAndTitle: the title's first word
    bool joined = false;          // a joiner ("and") stands right before its words
    bool commaJoined = false;     // that joiner follows a comma: ", and"
    enum Kind : std::uint8_t { joinerOnly, name, title, nameAndTitle } kind = name;
};

class Roles {
public:
    explicit Roles(Line& line) : line_(line) {}

    // Drops job titles: a part that is only a title ("Editor", "Senior Staff Technologist"), and
    // a title after a name of two words or more ("Jane Doe Games Editor"). What follows a title
    // after a name is the title's organisation and goes too, up to the next name: a part after
    // "and", right after the title or after the organisation ("Editor, The Times and John Roe"),
    // or a part followed by a title of its own ("Jane Doe, Editor, and John Roe, Reporter" keeps
    // both names). A name that holds a title word ("Mark Editor") stays whole.
    void drop() {
        collect();
        std::erase_if(segments_, [](const Segment& s) { return s.kind == Segment::joinerOnly; });
        enum class After { name, title, organisation } after = After::name;
        bool nameSeen = false;
        for (std::size_t k = 0; k < segments_.size(); ++k) {
            const Segment& s = segments_[k];
            if (after != After::name && s.kind != Segment::title) {
                const bool titleNext = k + 1 < segments_.size() && segments_[k + 1].kind == Segment::title;
                const bool nameAfterTitle = after == After::title && s.joined;
                // "The Times and John Roe"; "ACLU Speech, Privacy, and Technology Project" is one.
                const bool nameAfterOrganisation =
                    after == After::organisation && s.joined && !s.commaJoined && !holdsTitleWord(s);
                if (!titleNext && !nameAfterTitle && !nameAfterOrganisation) {
                    dropRange(s.from, s.to);
                    after = After::organisation;
                    continue;
                }
                after = After::name;
            }
            switch (s.kind) {
                case Segment::title:
                    dropRange(s.from, s.to);
                    if (nameSeen) after = After::title;
                    break;
                case Segment::nameAndTitle:
                    dropRange(s.titleFrom, s.to);
                    nameSeen = true;
                    after = After::title;
                    break;
                default:
                    nameSeen = true;
                    break;
            }
        }
    }

private:
    Word& live(std::size_t k) { return line_.words[live_[k]]; }

    void dropRange(std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) live(k).dropped = true;
    }

    bool holdsTitleWord(const Segment& s) {
        for (std::size_t k = s.from; k < s.to; ++k) {
            if (isRoleOrQualifier(live(k))) return true;
        }
        return false;
    }

    void classify(Segment& s) {
        const std::size_t begin = line_.isJoiner(live(s.from)) ? s.from + 1 : s.from;
        if (begin == s.to) {
            s.kind = Segment::joinerOnly;
            return;
        }
        std::size_t start = s.to;
        while (start > begin && isRoleOrQualifier(live(start - 1))) --start;
        // The title starts at its first role word or at a qualifier before it.
        std::size_t firstRole = start;
        while (firstRole < s.to && !has(live(firstRole), kRoleWord)) ++firstRole;
        if (firstRole == s.to) {
            s.kind = Segment::name;
        } else if (start == begin) {
            s.kind = Segment::title;
        } else {
            // Leave the name two words at least: qualifiers go back to the name ("Mark Editor" stays).
            if (start - begin < 2) start = std::min(begin + 2, firstRole);
            s.kind = start - begin >= 2 ? Segment::nameAndTitle : Segment::name;
            s.titleFrom = static_cast<std::uint32_t>(start);
        }
    }

    void collect() {
        std::vector<Word>& words = line_.words;
        Gap gap = Gap::none;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const Word& w = words[i];
            gap = std::max(gap, w.before);
            if (w.dropped) continue;
            const bool joiner = line_.isJoiner(w);
            if (segments_.empty() || gap >= Gap::piece || joiner) {
                if (!segments_.empty()) {
                    segments_.back().to = static_cast<std::uint32_t>(live_.size());
                    classify(segments_.back());
                }
                const bool afterJoiner = !segments_.empty() && segments_.back().kind == Segment::joinerOnly;
                Segment s;
                s.from = static_cast<std::uint32_t>(live_.size());
                s.joined = joiner || afterJoiner;
                s.commaJoined = joiner ? (gap == Gap::separator && w.markComma) : afterJoiner && segments_.back().commaJoined;
                segments_.push_back(s);
            }
            live_.push_back(static_cast<std::uint32_t>(i));
            gap = Gap::none;
        }
        if (!segments_.empty()) {
            segments_.back().to = static_cast<std::uint32_t>(live_.size());
            classify(segments_.back());
        }
    }

    Line& line_;
    std::vector<std::uint32_t> live_;  // the positions of the live words
    std::vector<Segment> segments_;
};

// A joiner left at either end by a dropped word goes: "Jane Doe and 5 others".
void dropJoinersAtEnds(Line& line) {
    const auto trim = [&line](auto begin, auto end) {
        bool droppedBefore = false;
        for (auto it = begin; it != end; ++it) {
            if (it->dropped) {
                droppedBefore = true;
                continue;
            }
            if (!droppedBefore || !line.isJoiner(*it)) break;
            it->dropped = true;
        }
    };
    trim(line.words.begin(), line.words.end());
    trim(line.words.rbegin(), line.words.rend());
}

// True when no live word can be part of a name: nothing is left, or only date words ("April") or
// the "in" of a section that went ("By <a rel="tag">…</a> in <a rel="tag">…</a>").
bool holdsNoName(const Line& line) {
    for (const Word& w : line.words) {
        if (!w.dropped && !has(w, kMonthWord | kWeekdayWord | kLeadWord) && !isSectionWord(line.text(w))) return false;
    }
    return true;
}

// The live words as names: a part ends at a piece or a separator, and is joined to the one
// before by the separator's mark (", ", " - "), or a space after a piece or before a joiner that
// followed dropped words ("Jane Doe, Editor, and John Roe" gives "Jane Doe and John Roe").
void addNames(const Line& line, AuthorNames& names) {
    std::string part;
    std::string joiner;
    Gap gap = Gap::none;
    Mark mark;
    bool marked = false;
    bool droppedBetween = false;
    for (const Word& w : line.words) {
        gap = std::max(gap, w.before);
        if (w.before == Gap::separator) {
            if (!marked) mark.first = w.mark().first;
            mark.comma = mark.comma || w.markComma;
            marked = true;
        }
        if (w.dropped) {
            droppedBetween = true;
            continue;
        }
        if (!part.empty() && gap >= Gap::piece) {
            names.add(part, joiner);
            part.clear();
            if (gap == Gap::piece || (droppedBetween && line.isJoiner(w))) {
                joiner = " ";
            } else if (mark.comma || mark.first.size == 0) {
                joiner = ", ";
            } else {
                joiner = ' ' + std::string(line.text(mark)) + ' ';
            }
        }
        if (!part.empty()) part += ' ';
        part += line.text(w);
        gap = Gap::none;
        mark = Mark{};
        marked = false;
        droppedBetween = false;
    }
    names.add(part, joiner);
}

}  // namespace

void namesInLine(const std::vector<std::string>& pieces, AuthorNames& names, bool* prefixed) {
    if (prefixed != nullptr) *prefixed = false;
    Line line(pieces);
    dropDatesAndCounts(line);
    dropLabelPhrases(line);
    dropLabelWordsAtEnds(line);
    dropCredits(line);
    const bool by = dropLeadingBy(line);
    endNameAtColon(line, by);
    dropSections(line);
    dropBracketedDescriptions(line);
    Roles(line).drop();
    dropJoinersAtEnds(line);
    if (prefixed != nullptr) *prefixed = by;
    if (holdsNoName(line)) return;
    addNames(line, names);
}

std::string nameInLine(const std::vector<std::string>& pieces, bool* prefixed) {
    AuthorNames names;
    namesInLine(pieces, names, prefixed);
    return names.text();
}

std::string authorName(const std::string& text) {
    return text.size() > kMaxAuthorTextBytes ? std::string() : nameInLine({text});
}

}  // namespace qb::extract::detail
