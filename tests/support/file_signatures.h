#pragma once
#include <string>
#include <vector>

namespace qbtest {

// The first bytes of a file that is no page or article, and what it is.
struct SignedFile {
    std::string kind;
    std::string bytes;
};

// One file of each kind that a picture, PDF, archive, video, sound or font file starts as.
// They hold no NUL byte where their format allows it (an ISO media box size, a version byte
// or a font collection's version start with one), so mostly their start tells them apart
// from text; the first PDF is all ASCII.
std::vector<SignedFile> nonPageFiles();
// The bytes of the one of that kind ("pdf", "png", ...).
std::string nonPageFile(const std::string& kind);

}  // namespace qbtest
