#pragma once
#include <map>
#include <string>

namespace qb {

// Image URL to the image's bytes, ordered by URL.
using ImageMap = std::map<std::string, std::string>;

// The images an image folder's index.json names; empty when there is no usable index.
// Entries whose file is missing or whose file name is unsafe are left out.
ImageMap readImageFolder(const std::string& folder);

// Replaces the folder by one holding the images as 001.bin, 002.bin, ... (in URL order)
// and an index.json from URL to file name; an empty map leaves no folder. The new folder
// is built beside the old one and swapped in when complete, so a failure keeps the old
// images. Throws std::runtime_error "Could not write an image file in <folder>".
void writeImageFolder(const std::string& folder, const ImageMap& images);

}  // namespace qb
