#pragma once
// Small picture files that make a decoder work far beyond what their header says.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qbtest {

// A PNG whose header says 1 x 1 and whose image data inflates to inflatedBytes zero bytes.
std::string inflateBombPng(std::uint64_t inflatedBytes);

// A 16 x 16 GIF whose LZW codes go on past its frame for about codeBytes bytes, each code a string
// one longer than the last (up to the table's size, then cleared): a decoder walks every string.
std::string endlessLzwGif(std::size_t codeBytes);

}  // namespace qbtest
