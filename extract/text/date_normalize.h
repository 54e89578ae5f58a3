#pragma once
#include <cstdint>
#include <string>

// Dates as pages write them (ISO stamps, bare years, US numeric dates, English prose) turned
// into one UTC stamp "YYYY-MM-DDTHH:MM:SS.mmmZ".
namespace qb::extract::detail {

// The UTC stamp of the text, or "" when the text is not a date this reader knows.
std::string normalizeDate(const std::string& text);

// The UTC stamp of a local date and time whose zone is offsetMinutes east of UTC, or "" when
// the fields are not a valid date and time. Hour 24 and second 60 carry into the next day or
// minute.
std::string formatIsoDate(std::int64_t year, std::uint32_t month, std::uint32_t day, std::int32_t hour,
                          std::int32_t minute, std::int32_t second, std::int32_t millisecond,
                          std::int32_t offsetMinutes);

}  // namespace qb::extract::detail
