#pragma once

// How long the random-input tests run: QB_FUZZ_SECONDS when set, else 3 seconds.
namespace qbtest {

double fuzzSeconds();

}  // namespace qbtest
