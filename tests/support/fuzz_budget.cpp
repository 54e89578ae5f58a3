/*
 * Reads the environment afresh on each call; an empty value counts as unset.
 */
#include "support/fuzz_budget.h"

#include <cstdlib>

namespace qbtest {

double fuzzSeconds() {
    const char* value = std::getenv("QB_FUZZ_SECONDS");
    return value && *value ? std::atof(value) : 3.0;
}

}  // namespace qbtest
