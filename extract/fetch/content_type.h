#pragma once
// The parts of an HTTP Content-Type value that a fetched answer is read by.
#include <string>

namespace qb::extract {

// The media type: lower case, without parameters and blanks ("text/html").
std::string mediaTypeOf(const std::string& contentType);

// The value after the first "charset=", lower case, up to a ";" or blank, without one quote
// at each end; empty when there is none.
std::string charsetOf(const std::string& contentType);

}  // namespace qb::extract
