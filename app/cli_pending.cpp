// Commands whose services are not built yet.
#include <cstdio>

#include "app/cli.h"

namespace qb::app {

// Returns 1 on both paths; a missing --out is checked first, so it is reported ahead of the
// unavailable conversion.
int cmdConvert(const CliOptions& options) {
    if (!options.count("out")) {
        std::fprintf(stderr, "Error: --convert needs --out <file>.\n");
        return 1;
    }
    std::fprintf(stderr, "Error: converting is not part of this build.\n");
    return 1;
}

// Same order as cmdConvert: the option check, then the refusal, with 1 returned either way.
int cmdPack(const CliOptions& options) {
    if (!options.count("out")) {
        std::fprintf(stderr, "Error: --pack needs --out <file.epub>.\n");
        return 1;
    }
    std::fprintf(stderr, "Error: packs are not part of this build.\n");
    return 1;
}

}  // namespace qb::app
