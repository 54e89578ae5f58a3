#pragma once
#include <map>
#include <string>
#include <vector>

namespace qbtest {

struct EpubCheckResult {
    bool ok = false;  // 0 errors and 0 warnings
    std::string output;  // the validator's messages for this file
};

// Runs the EPUB validator (epubcheck) over all files in one JVM, split over a few parallel
// JVMs when there are many. The result has an entry for every path.
std::map<std::string, EpubCheckResult> epubcheck(const std::vector<std::string>& paths);

// True when java and the validator are installed.
bool epubcheckAvailable();

}  // namespace qbtest
