// Recognising written dates and printing them as UTC stamps.

#include "extract/text/date_normalize.h"

#include <array>
#include <cstdio>
#include <map>
#include <string_view>
#include <string>
#include <vector>

#include "core/helpers.h"
#include "extract/text/text_utils.h"

namespace qb::extract::detail {

namespace {

// The date forms are recognised by small hand-written matchers, each equivalent to an
// anchored pattern; they never recurse, however long the text.


// A cursor over the text being matched.
struct Cursor {
    std::string_view text;
    std::size_t pos = 0;

    bool atEnd() const { return pos == text.size(); }
    bool peek(char c) const { return pos < text.size() && text[pos] == c; }
    bool take(char c) {
        // A take that fails leaves pos where it was, so callers can try one alternative after
        // another on the same cursor.
        if (!peek(c)) return false;
        ++pos;
        return true;
    }
    bool take(std::string_view word) {
        if (text.substr(pos).substr(0, word.size()) != word) return false;
        pos += word.size();
        return true;
    }
    std::size_t digitRun() const {
        std::size_t n = 0;
        while (pos + n < text.size() && isAsciiDigit(text[pos + n])) ++n;
        return n;
    }
    // The next n digits, whatever follows them.
    bool takeDigits(std::size_t n, std::string& out) {
        if (digitRun() < n) return false;
        out = std::string(text.substr(pos, n));
        pos += n;
        return true;
    }
    // A run of min to max digits that is not followed by another digit.
    bool takeDigitRun(std::size_t min, std::size_t max, std::string& out) {
        const std::size_t n = digitRun();
        // Too long a run is refused whole and not cut: with limits 1 and 2, "123" takes nothing.
        if (n < min || n > max) return false;
        out = std::string(text.substr(pos, n));
        pos += n;
        return true;
    }
};

// The groups of an ISO stamp; an absent group is empty.
struct IsoParts {
    std::string year, month, day, hour, minute, second, fraction, zone;
};

// [+-]?\d{4,6}-\d{2}-\d{2}([Tt ]\d{2}:\d{2}(:\d{2}([.,]\d+)?)?)?\s*(Z|z|UTC|GMT|[+-]\d{2}(:?\d{2})?)?
bool isZoneTail(Cursor c, std::string& zone) {
    while (c.take(' ')) {
    }
    const std::size_t start = c.pos;
    // The zone stays empty here, which fromIso reads as UTC.
    if (c.atEnd()) return true;
    if (c.take('Z') || c.take('z') || c.take("UTC") || c.take("GMT")) {
        zone = std::string(c.text.substr(start, c.pos - start));
        return c.atEnd();
    }
    std::string digits;
    if (!(c.take('+') || c.take('-')) || !c.takeDigits(2, digits)) return false;
    // Two digits may end the text, as in "+05"; otherwise exactly two more must follow, with or
    // without a colon, as in "+0530" or "+05:30".
    if (!c.atEnd()) {
        c.take(':');
        if (!c.takeDigitRun(2, 2, digits) || !c.atEnd()) return false;
    }
    zone = std::string(c.text.substr(start));
    return true;
}

bool matchIso(std::string_view s, IsoParts& parts) {
    Cursor c{s};
    const bool sign = c.peek('+') || c.peek('-');
    if (sign) ++c.pos;
    if (!c.takeDigitRun(4, 6, parts.year) || !c.take('-')) return false;
    // The sign was skipped to count the digits and is put back in front, so toNumber can make
    // "-0044" into -44.
    if (sign) parts.year.insert(parts.year.begin(), s[0]);
    if (!c.takeDigitRun(2, 2, parts.month) || !c.take('-')) return false;
    if (!c.takeDigits(2, parts.day)) return false;

    // The time is taken whole when it is there; without it nothing but a zone may follow.
    Cursor t = c;
    // The time is gathered apart from parts and copied over only once the tail after it has
    // matched. When no hour and minute follow the date, c still stands right after the day, so
    // "2024-03-15 Z" can match as a date with a zone.
    IsoParts time;
    if ((t.take('T') || t.take('t') || t.take(' ')) && t.takeDigitRun(2, 2, time.hour) && t.take(':') &&
        t.takeDigits(2, time.minute)) {
        // Seconds and fraction are tried on copies of the cursor. If one does not match, t stays
        // before its separator, and the zone test then refuses the leftover text.
        Cursor sec = t;
        if (sec.take(':') && sec.takeDigits(2, time.second)) {
            t = sec;
            Cursor frac = t;
            if ((frac.take('.') || frac.take(',')) && frac.takeDigitRun(1, std::string::npos, time.fraction)) {
                t = frac;
            } else {
                time.fraction.clear();
            }
        } else {
            time.second.clear();
        }
        if (isZoneTail(t, parts.zone)) {
            parts.hour = time.hour;
            parts.minute = time.minute;
            parts.second = time.second;
            parts.fraction = time.fraction;
            return true;
        }
        return false;
    }
    return isZoneTail(c, parts.zone);
}

// \d{4}(-\d{2})?
bool matchYearMonth(std::string_view s, std::string& year, std::string& month) {
    Cursor c{s};
    if (!c.takeDigitRun(4, 4, year)) return false;
    // The month is left empty for a bare year, and normalizeDate then takes January.
    if (c.atEnd()) return true;
    return c.take('-') && c.takeDigitRun(2, 2, month) && c.atEnd();
}

// \d{1,2}/\d{1,2}/\d{4}
bool matchUsNumeric(std::string_view s, std::string& month, std::string& day, std::string& year) {
    Cursor c{s};
    return c.takeDigitRun(1, 2, month) && c.take('/') && c.takeDigitRun(1, 2, day) && c.take('/') &&
           c.takeDigitRun(4, 4, year) && c.atEnd();
}

// \d{1,2}:\d{2}(:\d{2})?(am|pm)?
bool matchTimeToken(std::string_view s, std::string& hour, std::string& minute, std::string& second,
                    std::string& suffix) {
    Cursor c{s};
    if (!c.takeDigitRun(1, 2, hour) || !c.take(':') || !c.takeDigitRun(2, 2, minute)) return false;
    // A second colon commits the token to seconds: "10:30:5" is no time at all.
    if (c.take(':') && !c.takeDigitRun(2, 2, second)) return false;
    if (c.take("am")) {
        suffix = "am";
    } else if (c.take("pm")) {
        suffix = "pm";
    }
    return c.atEnd();
}

// (gmt|utc)?[+-]\d{2}:?\d{2}
bool matchOffsetToken(std::string_view s, char& sign, std::string& hours, std::string& minutes) {
    Cursor c{s};
    if (!c.take("gmt")) c.take("utc");
    // The sign is required, so a bare "gmt" or "utc" is refused here and left to isZeroZoneWord.
    if (!c.peek('+') && !c.peek('-')) return false;
    sign = s[c.pos++];
    if (!c.takeDigits(2, hours)) return false;
    c.take(':');
    return c.takeDigitRun(2, 2, minutes) && c.atEnd();
}

// \d{1,2}(st|nd|rd|th)?\.?
bool matchDayToken(std::string_view s, std::string& day) {
    Cursor c{s};
    if (!c.takeDigitRun(1, 2, day)) return false;
    if (!c.take("st") && !c.take("nd") && !c.take("rd")) c.take("th");
    c.take('.');
    return c.atEnd();
}

// Minutes to add to UTC to get local time, negative west of Greenwich: "est" is five hours behind,
// so -300.
const std::map<std::string, int>& usZones() {
    static const std::map<std::string, int> zones = {
        {"est", -300}, {"edt", -240}, {"cst", -360}, {"cdt", -300},
        {"mst", -420}, {"mdt", -360}, {"pst", -480}, {"pdt", -420},
    };
    return zones;
}

constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};

// A run of at most a few ASCII digits (with an optional sign) that a pattern has accepted.
std::int64_t toNumber(const std::string& digits) {
    // An empty string gives 0, which callers rely on for absent hours, minutes and seconds; a "+"
    // is passed over.
    std::int64_t value = 0;
    bool negative = false;
    for (char c : digits) {
        if (c == '-') negative = true;
        if (isAsciiDigit(c)) value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

bool isLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::uint32_t daysInMonth(std::int64_t year, std::uint32_t month) {
    static constexpr std::array<std::uint32_t, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be 1 to 12, as it indexes the table.
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Years are counted from March, which puts the leap day at the very end; January and February
    // therefore belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // An era is 400 years, or 146097 days. Subtracting 399 makes the division round down for
    // negative years, so yearOfEra stays within 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 2024-03-15 the era is 5, the
    // year of era 24, the day of year 14 and the day of era 8780, so the result is 730485 + 8780 -
    // 719468 = 19797.
    return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
    std::int64_t year;
    std::uint32_t month;
    std::uint32_t day;
};

// The inverse of daysFromCivil, by the same March-based eras. Day 19797 becomes 739265, which is
// era 5 and day of era 8780; that gives year 24, day of year 14 and mp 0, hence 2024-03-15.
CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // The leap days passed so far are taken out before dividing by 365; without that, late days of
    // an era would fall into the next year.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const auto day = static_cast<std::uint32_t>(dayOfYear - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<std::uint32_t>(mp < 10 ? mp + 3 : mp - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // Division in C++ rounds toward zero, so a negative quotient with a remainder goes one lower:
    // -1 second belongs to day -1, not day 0.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::string fromIso(const IsoParts& parts) {
    int offset = 0;
    const std::string& zone = parts.zone;
    // Z, UTC, GMT and an empty zone have no sign and keep the offset at 0.
    if (!zone.empty() && (zone[0] == '+' || zone[0] == '-')) {
        std::string digits;
        for (char c : zone) {
            if (isAsciiDigit(c)) digits += c;
        }
        const int hours = static_cast<int>(toNumber(digits.substr(0, 2)));
        // "+05:30" leaves the digits 0530 and so 330 minutes; "+05" has only two digits and no
        // minutes.
        const int minutes = digits.size() > 3 ? static_cast<int>(toNumber(digits.substr(2, 2))) : 0;
        offset = hours * 60 + minutes;
        if (zone[0] == '-') offset = -offset;
    }
    // Padding and cutting to three digits gives milliseconds: "5" becomes "500", and "123456"
    // becomes "123", cut and not rounded.
    const int millisecond = parts.fraction.empty() ? 0 : static_cast<int>(toNumber((parts.fraction + "000").substr(0, 3)));
    return formatIsoDate(toNumber(parts.year), static_cast<std::uint32_t>(toNumber(parts.month)),
                         static_cast<std::uint32_t>(toNumber(parts.day)), static_cast<int>(toNumber(parts.hour)),
                         static_cast<int>(toNumber(parts.minute)), static_cast<int>(toNumber(parts.second)),
                         millisecond, offset);
}

bool isZeroZoneWord(const std::string& word) {
    return word == "gmt" || word == "utc" || word == "ut" || word == "z";
}

bool isYearWord(const std::string& word) {
    if (word.size() != 4) return false;
    for (char c : word) {
        if (!isAsciiDigit(c)) return false;
    }
    return true;
}

// The month named by the first three letters of the word, or 0.
std::uint32_t monthOf(const std::string& word) {
    if (word.size() < 3) return 0;
    // Longer spellings match by their beginning, so "sept" and "september" both give 9.
    const std::string head = word.substr(0, 3);
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (head == kMonths[i]) return static_cast<std::uint32_t>(i + 1);
    }
    return 0;
}

std::string fromTokens(const std::string& s) {
    std::string lowered = qb::toLowerAscii(s);
    for (char& c : lowered) {
        // A comma may stand without a space after it, so "march 15,2024" still splits into three
        // words.
        if (c == ',') c = ' ';
    }
    const std::vector<std::string> words = splitWords(lowered);
    if (words.empty()) return {};

    // A year of -1 and a month or day of 0 mean that none was seen yet; no accepted year word is
    // negative.
    std::int64_t year = -1;
    std::uint32_t month = 0;
    std::uint32_t day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int offset = 0;
    bool am = false;
    bool pm = false;
    // Each word is tried against the forms in turn, in whatever order the words come. A word that
    // fits none, such as a weekday name, is passed over.
    for (const std::string& word : words) {
        std::string a, b, c, suffix;
        char sign = '+';
        if (matchTimeToken(word, a, b, c, suffix)) {
            hour = static_cast<int>(toNumber(a));
            minute = static_cast<int>(toNumber(b));
            second = static_cast<int>(toNumber(c));
            if (suffix == "pm") pm = true;
            if (suffix == "am") am = true;
        } else if (matchOffsetToken(word, sign, a, b)) {
            // "+0530" gives 330 and "-0800" gives -480, in minutes.
            offset = static_cast<int>(toNumber(a) * 60 + toNumber(b));
            if (sign == '-') offset = -offset;
        } else if (isZeroZoneWord(word)) {
            offset = 0;
        } else if (const auto zone = usZones().find(word); zone != usZones().end()) {
            offset = zone->second;
        } else if (word == "am") {
            am = true;
        } else if (word == "pm") {
            pm = true;
        } else if (isYearWord(word)) {
            year = toNumber(word);
        } else if (matchDayToken(word, a)) {
            // The first day and the first month found are kept, whereas a later time, zone or year
            // replaces an earlier one.
            if (day == 0) day = static_cast<std::uint32_t>(toNumber(a));
        } else if (const std::uint32_t named = monthOf(word); named != 0) {
            if (month == 0) month = named;
        }
    }
    // Applied after the loop, since "pm" may be a word of its own after the time. 3 pm becomes 15,
    // 12 pm stays 12 and 12 am becomes 0; an hour already past 12 is left alone.
    if (pm && hour < 12) hour += 12;
    if (hour == 12 && am) hour = 0;
    // Year and month are required, but a missing day means the first: "march 2024" gives
    // 2024-03-01 at midnight.
    if (year < 0 || month == 0) return {};
    return formatIsoDate(year, month, day == 0 ? 1 : day, hour, minute, second, 0, offset);
}

}  // namespace

std::string formatIsoDate(std::int64_t year, std::uint32_t month, std::uint32_t day, std::int32_t hour,
                          std::int32_t minute, std::int32_t second, std::int32_t millisecond,
                          std::int32_t offsetMinutes) {
    // The month is checked before daysInMonth is called, because || stops at the first true test.
    if (day < 1 || month < 1 || month > 12 || day > daysInMonth(year, month)) return {};
    // Hour 24 and second 60 are let through and carried over by the sum below: 2024-03-15 at 24:00
    // becomes 2024-03-16T00:00.
    if (hour < 0 || hour > 24 || minute < 0 || minute > 59 || second < 0 || second > 60) return {};

    // The offset is subtracted to get from local time to UTC, which may cross a day: 02:00 at
    // +05:30 is 7200 - 19800 = -12600 seconds, or 20:30 on the day before. The floored division
    // keeps secondsOfDay within 0 to 86399.
    const std::int64_t total = daysFromCivil(year, month, day) * 86400 + std::int64_t{hour} * 3600 +
                               std::int64_t{minute} * 60 + second - std::int64_t{offsetMinutes} * 60;
    const std::int64_t days = floorDiv(total, 86400);
    const std::int64_t secondsOfDay = total - days * 86400;
    const CivilDate date = civilFromDays(days);

    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<long long>(date.year),
                  date.month, date.day, static_cast<int>(secondsOfDay / 3600),
                  static_cast<int>(secondsOfDay % 3600 / 60), static_cast<int>(secondsOfDay % 60), millisecond);
    return buffer;
}

std::string normalizeDate(const std::string& text) {
    const std::string s = collapseWhitespace(text);
    if (s.empty()) return {};

    IsoParts iso;
    // The first form that matches decides, even if its date is impossible: "2024-02-30" returns an
    // empty string and no other form is tried.
    if (matchIso(s, iso)) return fromIso(iso);
    std::string first, second, third;
    if (matchYearMonth(s, first, second)) {
        return formatIsoDate(toNumber(first), second.empty() ? 1 : static_cast<std::uint32_t>(toNumber(second)), 1, 0,
                             0, 0, 0, 0);
    }
    // The month comes first: "03/04/2024" is the 4th of March, and "15/03/2024" gives an empty
    // string because there is no month 15.
    if (matchUsNumeric(s, first, second, third)) {
        return formatIsoDate(toNumber(third), static_cast<std::uint32_t>(toNumber(first)),
                             static_cast<std::uint32_t>(toNumber(second)), 0, 0, 0, 0, 0);
    }
    return fromTokens(s);
}

}  // namespace qb::extract::detail
