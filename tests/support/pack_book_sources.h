#pragma once
#include <set>
#include <string>
#include <vector>

#include "app/core/pack/pack_book_maker.h"

namespace qbtest {

// What the pages handed to a pack's book hold of their pictures.
struct PackBookSources {
    std::vector<std::string> pagesWithDataAddresses;  // titles of pages naming a data: address
    std::set<std::string> pictures;  // the bytes the book has for the sources of the pages' image lists
};

// Notes into seen what the book is made from, then makes it as the program does. seen must
// outlive the maker's calls, and is read once they are over.
qb::app::PackBookMaker watchedPackBook(PackBookSources& seen);

}  // namespace qbtest
