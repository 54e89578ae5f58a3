#pragma once
#include "core/pack.h"

#include <string>
#include <vector>

namespace qbtest {

// The candidate with this key, or null.
inline const qb::PackCandidate* findCandidate(const std::vector<qb::PackCandidate>& list, const std::string& key) {
    for (const auto& c : list)
        if (c.key == key) return &c;
    return nullptr;
}

// The keys of the candidates in order.
inline std::vector<std::string> candidateKeys(const std::vector<qb::PackCandidate>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.key);
    return out;
}

}  // namespace qbtest
