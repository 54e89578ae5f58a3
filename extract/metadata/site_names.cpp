#include "extract/metadata/site_names.h"

#include <algorithm>
#include <array>

#include "core/letter_case.h"
#include "core/output_text.h"
#include "core/utf8_codec.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

// A run of letters and digits of one kind: Latin, or any other script.
struct Segment {
    std::string text;     // folded
    std::string written;  // as written, fullwidth Latin read as Latin
    bool latin;
};

// Legal forms written in Latin letters, as runs of folded letters ("Co., Ltd." is "co", "ltd"),
// longest first so that "Co., Ltd." goes whole.
using LatinForm = std::array<std::string_view, 3>;
constexpr LatinForm kLatinEndForms[] = {
    {"l", "l", "c"}, {"s", "p", "a"}, {"s", "r", "l"}, {"s", "a", "s"}, {"co", "ltd"}, {"co", "inc"},
    {"pty", "ltd"},  {"s", "a"},      {"b", "v"},      {"n", "v"},      {"k", "k"},    {"e", "v"},
    {"inc"},         {"incorporated"}, {"ltd"},        {"limited"},     {"llc"},       {"llp"},
    {"plc"},         {"corp"},        {"corporation"}, {"gmbh"},        {"ag"},        {"sa"},
    {"sas"},         {"sarl"},        {"srl"},         {"spa"},         {"bv"},        {"nv"},
    {"kk"},          {"oy"},          {"ab"},          {"pty"},         {"npo"},       {"ngo"},
};
constexpr LatinForm kLatinStartForms[] = {{"npo"}, {"ngo"}};

// Legal forms of scripts written without spaces, found at the start or end of a run; a form of
// one character only as a run of its own ("(株)").
struct ScriptForm {
    std::string_view text;
    bool startOnly;
};
constexpr ScriptForm kScriptForms[] = {
    {"特定非営利活動法人", false}, {"国立研究開発法人", false}, {"一般社団法人", false},
    {"公益社団法人", false},       {"一般財団法人", false},     {"公益財団法人", false},
    {"独立行政法人", false},       {"社会福祉法人", false},     {"社団法人", false},
    {"財団法人", false},           {"学校法人", false},         {"医療法人", false},
    {"株式会社", false},           {"有限会社", false},         {"合同会社", false},
    {"合資会社", false},           {"合名会社", false},         {"股份有限公司", false},
    {"有限公司", false},           {"주식회사", false},         {"법인", false},
    {"法人", true},                {"株", false},               {"有", false},
    {"주", false},
};

bool isLatin(char32_t cp) { return cp < 0x370 || (cp >= 0x1E00 && cp <= 0x1EFF); }

// Fullwidth ASCII read as ASCII.
char32_t plainLetter(char32_t cp) { return cp >= 0xFF01 && cp <= 0xFF5E ? cp - 0xFEE0 : cp; }

// True when a run of a Latin legal form is written as companies write it: one letter ("e.V.",
// "S.A."), capitals ("SAS", "NGO", "AG"), four letters or more in any case ("GmbH", "Limited"),
// or a short form that companies write capitalised ("Inc", "Ltd", "Pty"). A surname that a short
// form spells ("Thanh Ngo", "Ágnes Sas") is written otherwise. In a text all in capitals ("THANH
// NGO") capitals tell nothing: there a short form counts only when no one is named so ("INC").
bool writtenAsForm(const Segment& run, bool inCapitals) {
    const std::string& w = run.written;
    if (w.size() == 1 || w.size() >= 4) return true;
    for (std::string_view form : {"Inc", "Ltd", "Co", "Pty", "Plc", "Srl", "SpA", "Oy"}) {
        if (w == form || (inCapitals && equalsNoCase(w, std::string(form)))) return true;
    }
    return !inCapitals && std::all_of(w.begin(), w.end(), [](char c) { return c < 'a' || c > 'z'; });
}

// True when the Latin letters of the text are all capitals: "THANH NGO", not "Harbour SAS".
bool inCapitals(const std::vector<Segment>& segments) {
    bool capital = false;
    for (const Segment& segment : segments) {
        if (!segment.latin) continue;
        for (std::size_t i = 0; i < segment.written.size();) {
            char32_t cp = 0;
            const std::size_t length = qb::detail::utf8SequenceAt(segment.written, i, &cp);
            i += std::max<std::size_t>(length, 1);
            if (cp >= '0' && cp <= '9') continue;
            if (qb::lowerCodePoint(cp) == cp) return false;
            capital = true;
        }
    }
    return capital;
}

// The text without a part in brackets at its end, when something is said before it.
std::string_view withoutShortForm(std::string_view text) {
    text = trimEndView(text);
    std::size_t open = std::string_view::npos;
    if (text.ends_with(")")) {
        open = text.rfind('(');
    } else if (text.ends_with("\uFF09")) {
        open = text.rfind("\uFF08");
    }
    if (open == std::string_view::npos || !hasLetterOrDigit(text.substr(0, open))) return text;
    return text.substr(0, open);
}

std::vector<Segment> segmentsOf(std::string_view text) {
    std::vector<Segment> segments;
    bool open = false;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        const std::size_t length = qb::detail::utf8SequenceAt(text, pos, &cp);
        if (length == 0 || !isLetterOrDigit(cp)) {
            pos += std::max<std::size_t>(length, 1);
            open = false;
            continue;
        }
        pos += length;
        cp = plainLetter(cp);
        const bool latin = isLatin(cp);
        if (!open || segments.back().latin != latin) segments.push_back({std::string(), std::string(), latin});
        qb::detail::appendUtf8(segments.back().text, foldCodePoint(cp));
        qb::detail::appendUtf8(segments.back().written, cp);
        open = true;
    }
    return segments;
}

std::size_t formLength(const LatinForm& form) {
    return static_cast<std::size_t>(std::count_if(form.begin(), form.end(), [](std::string_view s) { return !s.empty(); }));
}

// Removes one Latin legal form from the end (or the start) of at least two runs.
bool cutLatinForm(std::vector<Segment>& segments, bool atEnd, bool capitals) {
    const auto tryForms = [&](const auto& forms) {
        for (const LatinForm& form : forms) {
            const std::size_t n = formLength(form);
            if (segments.size() <= n) continue;
            const std::size_t first = atEnd ? segments.size() - n : 0;
            bool same = true;
            for (std::size_t i = 0; i < n && same; ++i) {
                const Segment& run = segments[first + i];
                same = run.latin && run.text == form[i] && writtenAsForm(run, capitals);
            }
            if (!same) continue;
            segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(first),
                           segments.begin() + static_cast<std::ptrdiff_t>(first + n));
            return true;
        }
        return false;
    };
    return atEnd ? tryForms(kLatinEndForms) : tryForms(kLatinStartForms);
}

// Removes one legal form of another script from the end (or the start) of the last (or first) run.
bool cutScriptForm(std::vector<Segment>& segments, bool atEnd) {
    if (segments.empty()) return false;
    Segment& edge = atEnd ? segments.back() : segments.front();
    if (edge.latin) return false;
    for (const ScriptForm& form : kScriptForms) {
        if (atEnd && form.startOnly) continue;
        if (edge.text == form.text) {
            if (segments.size() < 2) continue;
            segments.erase(atEnd ? segments.end() - 1 : segments.begin());
            return true;
        }
        if (utf8Length(form.text) == 1) continue;
        if (atEnd && edge.text.ends_with(form.text)) {
            edge.text.resize(edge.text.size() - form.text.size());
            return true;
        }
        if (!atEnd && edge.text.starts_with(form.text)) {
            edge.text.erase(0, form.text.size());
            return true;
        }
    }
    return false;
}

}  // namespace

std::string siteNameKey(std::string_view text) {
    if (text.size() > kMaxSiteNameBytes) return {};
    std::vector<Segment> segments = segmentsOf(withoutShortForm(text));
    // A name carries a legal form or two at most ("特定非営利活動法人 ... NPO", "Co., Ltd."). A
    // site's name in capitals keeps the key it has written otherwise.
    for (int round = 0; round < 3; ++round) {
        bool cut = cutLatinForm(segments, true, false);
        cut = cutScriptForm(segments, true) || cut;
        cut = cutLatinForm(segments, false, false) || cut;
        cut = cutScriptForm(segments, false) || cut;
        if (!cut) break;
    }
    std::string key;
    for (const Segment& segment : segments) key += segment.text;
    return key;
}

bool hasLegalForm(std::string_view text) {
    if (text.size() > kMaxSiteNameBytes) return false;
    std::vector<Segment> segments = segmentsOf(withoutShortForm(text));
    const bool capitals = inCapitals(segments);
    return cutLatinForm(segments, true, capitals) || cutScriptForm(segments, true) ||
           cutLatinForm(segments, false, capitals) || cutScriptForm(segments, false);
}

void SiteNameSet::add(std::string_view name) {
    if (keys_.size() >= kMaxNames) return;
    std::string key = siteNameKey(name);
    if (key.empty() || std::find(keys_.begin(), keys_.end(), key) != keys_.end()) return;
    keys_.push_back(std::move(key));
}

bool SiteNameSet::names(std::string_view text) const {
    if (keys_.empty()) return false;
    const std::string key = siteNameKey(text);
    return !key.empty() && std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

}  // namespace qb::extract::detail
