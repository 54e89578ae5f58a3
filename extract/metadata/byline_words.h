#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The words a byline writes around its names: parts of dates and times, counts, link labels,
// job titles and the words that join names.
namespace qb::extract::detail {

// What a byline word can be; a word can be several (a month that is also a name, "am").
enum BylineWordKind : unsigned {
    kMonthWord = 1u << 0,      // "December", "Dec", "décembre"
    kWeekdayWord = 1u << 1,    // "Monday", "Mon", "lundi"
    kClockWord = 1u << 2,      // "PM", "a.m.", "ET", "GMT"
    kUnitWord = 1u << 3,       // after a number, what it counts: "views", "min", "read", "years", "ago"
    kConnectorWord = 1u << 4,  // "at", "on", "de": inside a date
    kLeadWord = 1u << 5,       // before a date: "Updated", "Published"
    kRoleWord = 1u << 6,       // "Editor", "Reporter", "Technologist"
    kQualifierWord = 1u << 7,  // "Senior", "Staff", "Games": before a role
    kLabelWord = 1u << 8,      // a link's whole label: "Follow", "Bio", "Email"
    kCreditWord = 1u << 9,     // what a credit names before its maker: "Photos", "Illustration"
    kByWord = 1u << 10,        // what stands before a maker's name: "by", "von", "par", "por"
    kCountWord = 1u << 11,     // what a count in brackets counts: "Views (1024)", "留言(42)"
    kDeskWord = 1u << 12,      // a newsroom's group that signs: "Staff", "Desk", "Redaktion"
    kWriterWord = 1u << 13,    // a label that names the writer: "Author", "Autorin", "Text", "Interview", "文"
};

// The word with its letters and digits only, capitals made small (any script): the form the
// lists below are looked up by. "a.m." gives "am", "By:" gives "by".
std::string foldedWord(std::string_view word);
// foldedWord(word) appended to out.
void appendFoldedWord(std::string& out, std::string_view word);

// The kinds of a folded word (an OR of BylineWordKind), 0 for a word of none. A Chinese word that
// ends in a reporter's title ("中央社記者") is a role.
unsigned bylineWordKinds(std::string_view folded);

// True when the word's first letter or digit is a digit (ASCII, fullwidth, Arabic-Indic or
// Devanagari): "28,", "6:08", "15K", "2019年2月". A name may hold digits after letters ("deadmau5").
bool isNumberWord(std::string_view word);

// True when the word, as written, joins two names: "and", "&", "und", "et", "y", "и", ...
bool isJoinerWord(std::string_view word);

// The number of words of the link label ("view all posts", "see full bio") that starts at word
// `at` of `count` words, whose folded forms folded(k) gives, or 0. The longest label wins.
template <class Folded>
std::size_t labelPhraseAt(std::size_t count, std::size_t at, Folded folded);

// The link labels, each a list of folded words.
const std::vector<std::vector<std::string_view>>& linkLabels();

template <class Folded>
std::size_t labelPhraseAt(std::size_t count, std::size_t at, Folded folded) {
    std::size_t best = 0;
    for (const std::vector<std::string_view>& label : linkLabels()) {
        if (label.size() <= best || at + label.size() > count) continue;
        bool same = true;
        for (std::size_t k = 0; same && k < label.size(); ++k) same = folded(at + k) == label[k];
        if (same) best = label.size();
    }
    return best;
}

}  // namespace qb::extract::detail
