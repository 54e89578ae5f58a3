#pragma once
#include <string>
#include <vector>

// The name or names in the text of a byline, without the dates, times, reading times, counts,
// handles, addresses, job titles and link labels around them, and without a leading "By".
namespace qb::extract::detail {

// The name or names one line of a byline gives, or "" when it gives none (a date, a label or
// a job title alone). The pieces are the texts of neighbouring elements in order: they never run
// into one word, and a piece that repeats an earlier one is left out. `prefixed` is set when the
// name followed a "By".
std::string nameInLine(const std::vector<std::string>& pieces, bool* prefixed = nullptr);

// nameInLine of one text: an author as a page's metadata states it.
std::string authorName(const std::string& text);

}  // namespace qb::extract::detail
