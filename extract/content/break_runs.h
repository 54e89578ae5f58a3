#pragma once
#include <string>
#include <vector>

#include "extract/document/dom.h"

// A block of text whose paragraphs are set apart by blank lines made of line breaks
// ("text<br><br>text") instead of paragraph elements.
namespace qb::extract::detail {

// The texts (not collapsed) of the element's own runs: the runs of its lines (its text, inline
// elements entered) that two or more br in a row (white space between the breaks does not part
// them) or a block below it set apart. A single br stays inside its run, and a block's text is
// no run's. Runs without visible text are left out. An element whose lines no two breaks in a
// row part gives no text at all, and one with breaks at one end only gives one.
std::vector<std::string> textsBetweenBreakRuns(const xmlNode* element);

}  // namespace qb::extract::detail
