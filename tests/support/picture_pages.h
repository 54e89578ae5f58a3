#pragma once
#include <string>
#include <vector>

namespace qbtest {

// An article page of a few paragraphs and then the pictures at the sources, each after a line.
std::string picturePage(const std::vector<std::string>& sources);

// The number after "Images loaded: " in the program's output; -1 without one.
int imagesLoaded(const std::string& out);

}  // namespace qbtest
