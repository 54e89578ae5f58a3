/*
 * Converts between the stored date and the text of its box, so that showing a date and reading it
 * back loses nothing.
 */
#include "app/core/article/date_box.h"

#include "core/helpers.h"
#include "core/output_text.h"
#include "extract/text/date_normalize.h"

namespace qb::app {

std::string dateBoxText(const std::string& publishedAt) {
    std::string day = isoDatePart(publishedAt);
    return day.empty() ? publishedAt : day;
}

DateBoxValue publishedFromDateBox(const std::string& text, const std::string& stored) {
    const std::string typed = trim(text);
    // Stored "2024-05-01T09:30:00.000Z" shows as "2024-05-01"; reading that back returns the full
    // stamp, not midnight.
    if (typed == trim(dateBoxText(stored))) return {stored, true};
    if (typed.empty()) return {"", true};
    std::string stamp = extract::detail::normalizeDate(typed);
    const bool understood = !stamp.empty();
    return {std::move(stamp), understood};
}

}  // namespace qb::app
