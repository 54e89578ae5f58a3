#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "extract/metadata/author_names.h"

// The name or names in the text of a byline, without the dates, times, reading times, counts,
// handles, addresses, job titles with their organisations, link labels, sections, credits,
// descriptions in brackets and labels before a colon around them (with what a label other than a
// writer's names: "Redakcja:", "Pictures:"), and without a leading "By" ("Von", "Erstellt von").
// Every step takes time in proportion to the text, and its words take a few times its size.
namespace qb::extract::detail {

// Adds the name or names one line of a byline gives to `names`, nothing when it gives none (a
// date, a label or a job title alone). The pieces are the texts of neighbouring elements in
// order: they never run into one word, and a part that repeats an earlier one is left out.
// `prefixed` is set when a "By" opened the line, also when no name follows it.
void namesInLine(const std::vector<std::string>& pieces, AuthorNames& names, bool* prefixed = nullptr);
// The same as one text.
std::string nameInLine(const std::vector<std::string>& pieces, bool* prefixed = nullptr);

// The longest author text that is read for names: every author text a page states (a meta, a
// linked-data name, a name in a content attribute) goes through this one bound.
inline constexpr std::size_t kMaxAuthorTextBytes = 1000;

// nameInLine of one text: an author as a page's metadata states it; "" for a text longer than
// kMaxAuthorTextBytes.
std::string authorName(const std::string& text);

}  // namespace qb::extract::detail
