/*
 * Sorts single words of a byline into the kinds of BylineWordKind. A caller folds a word with
 * foldedWord or appendFoldedWord and passes the result to bylineWordKinds, which looks it up in
 * one table built on first use and then tries a few Chinese title endings. isNumberWord and
 * isJoinerWord take the word as written instead, because folding would lose what they test.
 * linkLabels supplies the phrases of several words that labelPhraseAt in the header compares with
 * folded words. The table and the labels are shared and do not change once built.
 */
#include "extract/metadata/byline_words.h"

#include <initializer_list>
#include <unordered_map>

#include "core/letter_case.h"
#include "core/output_text.h"
#include "core/utf8_codec.h"

namespace qb::extract::detail {

namespace {

// Looked up by a view of the folded word, without a copy.
struct WordHash {
    using is_transparent = void;
    // The table's keys are strings and the lookups are views, which works because the standard
    // gives a string and a view of the same characters the same hash. Transparent lookup needs
    // both the tag above and std::equal_to<> in WordTable; without either, find would not accept a
    // view.
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using WordTable = std::unordered_map<std::string, unsigned, WordHash, std::equal_to<>>;

// Kinds are OR-ed in, and a new key starts at 0, so a word listed in several calls collects a bit
// from each and a repeated word does no harm. "photographer" is listed as a role (64) and as a
// credit (512) and ends up as 576. Plain assignment would keep the last kind alone.
void add(WordTable& table, unsigned kind, std::initializer_list<const char*> words) {
    for (const char* w : words) table[w] |= kind;
}

// Every word is written folded: small letters, no punctuation.
WordTable makeTable() {
    // A key must be exactly what foldedWord returns, or no lookup can reach it. That is why
    // "Editor-in-Chief" stands below as "editorinchief" and "a.m." as "am".
    WordTable t;
    // Some of these are also given names or everyday words, such as "april", "june" and "may". The
    // bit says what a word can be, so a caller has to look at the neighbouring words before it
    // drops one as part of a date.
    add(t, kMonthWord,
        {// English
         "january", "february", "march", "april", "may", "june", "july", "august", "september", "october",
         "november", "december", "jan", "feb", "mar", "apr", "jun", "jul", "aug", "sep", "sept", "oct", "nov",
         "dec",
         // German and Dutch
         "januar", "jänner", "februar", "märz", "mai", "juni", "juli", "oktober", "dezember", "januari",
         "februari", "maart", "mei", "augustus", "okt", "dez", "mrz",
         // French
         "janvier", "février", "mars", "avril", "juin", "juillet", "août", "septembre", "octobre", "novembre",
         "décembre", "janv", "févr", "avr", "juil", "déc",
         // Spanish, Portuguese and Italian
         "enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre", "setiembre",
         "octubre", "noviembre", "diciembre", "ene", "janeiro", "fevereiro", "março", "maio", "junho", "julho",
         "setembro", "outubro", "novembro", "dezembro", "fev", "gennaio", "febbraio", "aprile", "maggio",
         "giugno", "luglio", "settembre", "ottobre", "dicembre",
         // Russian, as dates write them and alone
         "января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа", "сентября", "октября",
         "ноября", "декабря", "январь", "февраль", "март", "апрель", "май", "июнь", "июль", "август",
         "сентябрь", "октябрь", "ноябрь", "декабрь"});
    add(t, kWeekdayWord,
        {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "mon", "tue", "tues", "wed",
         "thu", "thur", "thurs", "fri", "sat", "sun", "montag", "dienstag", "mittwoch", "donnerstag", "freitag",
         "samstag", "sonntag", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche", "lunes",
         "martes", "miércoles", "jueves", "viernes", "sábado", "domingo"});
    // "am" is listed here and again among the connectors, for the German "am 3. Mai", so its kinds
    // are 4 | 16 = 20. Test for a kind with &, not with ==.
    add(t, kClockWord,
        {"am", "pm", "et", "est", "edt", "ct", "cst", "cdt", "mt", "mst", "mdt", "pt", "pst", "pdt", "gmt", "utc",
         "cet", "cest", "bst", "ist", "jst", "kst", "aest", "aedt", "hkt", "sgt", "msk", "uhr", "h"});
    add(t, kUnitWord,
        {"view", "views", "comment", "comments", "share", "shares", "like", "likes", "follower", "followers",
         "subscriber", "subscribers", "read", "reads", "min", "mins", "minute", "minutes", "hr", "hrs", "hour",
         "hours", "day", "days", "week", "weeks", "month", "months", "year", "years", "yr", "yrs", "sec", "secs",
         "second", "seconds", "ago", "k", "m", "minuten", "stunden", "tagen", "jahren", "lesezeit"});
    // What is counted; Chinese and Japanese pages write it before its number: "留言(42)", "人氣(2392)".
    const std::initializer_list<const char*> counted = {
        "view", "views", "comment", "comments", "share", "shares", "like", "likes", "follower", "followers",
        "subscriber", "subscribers", "reads", "reply", "replies", "留言", "人氣", "人气", "評論", "评论",
        "回應", "回应", "閱讀", "阅读", "瀏覽", "浏览", "點閱", "点阅", "點擊", "点击", "引用", "コメント", "閲覧"};
    // Both bits are given here, so words found in this list alone, such as "留言", are units too.
    // For "views", already a unit from the list above, the unit bit is set a second time without
    // effect. "read" is missing here on purpose of the lists' split: it stays a unit without being
    // a count, while "reads" is both.
    add(t, kUnitWord | kCountWord, counted);
    add(t, kConnectorWord,
        {"at", "on", "um", "am", "à", "a", "le", "el", "de", "del", "of", "the", "às", "o", "las"});
    add(t, kLeadWord,
        {"updated", "published", "posted", "modified", "last", "dated", "aktualisiert", "veröffentlicht",
         "publié", "publicado", "actualizado", "pubblicato", "vor", "stand"});
    add(t, kRoleWord,
        {"editor", "editors", "editorinchief", "reporter", "reporters", "correspondent", "correspondents", "writer",
         "writers", "columnist", "columnists", "contributor", "contributors", "technologist", "journalist",
         "journalists", "producer", "producers", "photographer", "photographers", "analyst", "analysts", "critic",
         "critics", "anchor", "intern", "interns", "blogger", "researcher", "researchers", "strategist",
         "director", "manager", "officer", "president", "founder", "cofounder", "ceo", "cto", "cfo", "chairman",
         "chairwoman", "professor", "lecturer", "scientist", "engineer", "developer", "designer", "illustrator",
         "commentator", "presenter", "redakteur", "redakteurin", "korrespondent", "korrespondentin",
         "rédacteur", "rédactrice", "journaliste", "correspondant", "correspondante", "chroniqueur",
         "chroniqueuse", "periodista", "redactor", "redactora", "corresponsal", "columnista", "jornalista",
         "repórter", "editora", "giornalista", "inviato", "inviata", "編輯", "编辑", "主筆", "主编", "主編"});
    // The small words at the end let a title such as "editor at large" be classified word by word,
    // with "at" and "large" as qualifiers. "at", "of" and "the" are connectors as well, so this
    // bit alone does not prove that a word belongs to a title.
    add(t, kQualifierWord,
        {"senior", "junior", "staff", "contributing", "managing", "executive", "chief", "deputy", "associate",
         "assistant", "special", "lead", "principal", "general", "freelance", "guest", "visiting", "technical",
         "features", "feature", "news", "sports", "sport", "games", "gaming", "politics", "political", "tech",
         "technology", "science", "health", "business", "opinion", "music", "film", "movies", "tv", "television",
         "travel", "food", "fashion", "style", "entertainment", "culture", "arts", "art", "books", "digital",
         "video", "photo", "web", "online", "world", "national", "foreign", "international", "city", "metro",
         "local", "education", "finance", "financial", "markets", "money", "economics", "economy", "legal",
         "investigative", "data", "graphics", "social", "media", "audience", "copy", "night", "weekend",
         "bureau", "global", "regional", "research", "climate", "energy", "environment", "security", "medical",
         "lifestyle", "beauty", "large", "in", "of", "at", "the", "for"});
    add(t, kLabelWord,
        {"follow", "following", "subscribe", "verified", "contact", "email", "bio", "profile", "twitter",
         "facebook", "instagram", "linkedin", "more", "posts", "articles", "stories", "license", "licence"});
    add(t, kCreditWord,
        {"photo", "photos", "photograph", "photographs", "photography", "photographer", "illustration",
         "illustrations", "illustrated", "illustrator", "video", "videos", "graphic", "graphics", "image", "images",
         "picture", "pictures", "artwork", "credit", "credits", "foto", "fotos", "fotografie", "fotografía",
         "fotografia", "bild", "bilder", "grafik", "ilustración", "ilustração", "photographie", "photographies",
         "crédit", "crédito", "créditos", "写真", "撮影", "摄影", "图片", "圖片", "攝影"});
    // "staff" is also a qualifier (128 | 4096 = 4224) and "editors" also a role, so "Staff" can
    // sign a text by itself or stand before "writer".
    add(t, kDeskWord,
        {"staff", "team", "editors", "editorial", "desk", "newsroom", "redaktion", "rédaction", "redacción",
         "redazione", "redakcja", "redactie"});
    add(t, kWriterWord,
        {"author", "authors", "autor", "autorin", "autoren", "autorinnen", "auteur", "auteure", "auteurs", "autore",
         "autrice", "autori", "text", "texte", "texto", "testo", "tekst", "words", "interview", "interviews",
         "文", "作者", "撰文", "文字"});
    // Before a maker's name in a credit: "Photos by", "Fotos von", "Photo par", "Fotos de".
    add(t, kByWord, {"by", "von", "par", "por", "di", "door", "av", "af", "przez", "de"});
    return t;
}

const WordTable& table() {
    // Built on the first call, and once even when several threads arrive together, as the language
    // guarantees for local statics. Nothing changes it later, so lookups need no lock.
    static const WordTable t = makeTable();
    return t;
}

// Calls each(code point) for the code points of the text in order, skipping bytes that are not
// UTF-8, until it returns false.
template <class Each>
void eachCodePoint(std::string_view text, Each each) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        // A length of 0 means that no valid sequence starts at this byte. The loop then steps one
        // byte, so it still reaches the end and picks up again at the next valid character.
        const std::size_t len = qb::detail::utf8SequenceAt(text, i, &cp);
        i += len == 0 ? 1 : len;
        if (len != 0 && !each(cp)) return;
    }
}

}  // namespace

// A word without letters or digits, such as "&" or a dash, gives "", for which bylineWordKinds
// returns 0.
std::string foldedWord(std::string_view word) {
    std::string out;
    appendFoldedWord(out, word);
    return out;
}

// What out already holds is kept, so a caller can collect many folded words in one buffer instead
// of making a string for each.
void appendFoldedWord(std::string& out, std::string_view word) {
    eachCodePoint(word, [&out](char32_t cp) {
        if (qb::isLetterOrDigit(cp)) qb::detail::appendUtf8(out, qb::foldCodePoint(cp));
        return true;
    });
}

// The whole word is tried first and the endings second. An ending also matches the title standing
// alone, so "記者" needs no entry in the table. Comparing bytes is enough, because in UTF-8 a match
// of whole characters cannot begin in the middle of another one.
unsigned bylineWordKinds(std::string_view folded) {
    const auto it = table().find(folded);
    if (it != table().end()) return it->second;
    // Chinese writes a reporter's title as one word, with its organisation before it: "中央社記者".
    for (std::string_view role : {"記者", "记者", "特派員", "特派员", "通訊員", "通讯员"}) {
        if (folded.ends_with(role)) return kRoleWord;
    }
    return 0u;
}

bool isNumberWord(std::string_view word) {
    bool number = false;
    eachCodePoint(word, [&number](char32_t cp) {
        // The scan stops at the first letter or digit, and that character decides. In "(42)" the
        // bracket is passed over and "4" gives true; in "deadmau5" the "d" gives false at once. An
        // empty word, or one of punctuation alone, stays false.
        number = qb::isDecimalDigit(cp);
        return !number && !qb::isLetterOrDigit(cp);
    });
    return number;
}

// Pass the word as written, not folded: folding would turn "&" into "" and the initial "E" into
// the joiner "e". Punctuation counts too, so "and," does not join.
bool isJoinerWord(std::string_view word) {
    // Single letters join only as written small: "E." is an initial.
    for (const char* joiner : {"and", "And", "AND", "&", "und", "et", "y", "e", "i", "и", "og", "och", "en"}) {
        if (word == joiner) return true;
    }
    return false;
}

// The words must be in folded form, since labelPhraseAt compares them with folded words. Their
// order does not matter, because it keeps the longest match: "view all posts" gives 3 although
// "view all" matches too. Labels of one word, such as "follow", belong under kLabelWord in the
// table. The views point at string literals, which live as long as the program.
const std::vector<std::vector<std::string_view>>& linkLabels() {
    static const std::vector<std::vector<std::string_view>> kLabels = {
        {"view", "all", "posts"}, {"view", "all", "articles"}, {"view", "all", "stories"}, {"see", "all", "posts"},
        {"all", "posts"},         {"all", "articles"},         {"all", "stories"},         {"view", "all"},
        {"see", "full", "bio"},   {"read", "full", "bio"},     {"full", "bio"},            {"view", "bio"},
        {"see", "bio"},           {"view", "full", "profile"}, {"view", "profile"},        {"see", "profile"},
        {"read", "more"},         {"more", "from"},            {"more", "by"},             {"show", "more"},
        {"author", "page"},       {"send", "email"},           {"email", "me"},            {"follow", "me"},
        {"follow", "on", "twitter"}};
    return kLabels;
}

}  // namespace qb::extract::detail
