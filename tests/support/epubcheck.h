#pragma once
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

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

// Books written to a temporary folder of their own, checked together in one go.
class EpubBatch {
public:
    // Writes the book under the name and returns its path.
    std::string add(const std::string& name, const std::string& data);
    std::size_t size() const { return paths_.size(); }
    std::map<std::string, EpubCheckResult> check() const { return epubcheck(paths_); }

private:
    TempDir dir_;
    std::vector<std::string> paths_;
};

}  // namespace qbtest
