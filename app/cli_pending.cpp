// Commands whose services are not built yet.
#include <cstdio>

#include "app/cli.h"

namespace qb::app {

int cmdConvert(const CliOptions&) {
    std::fprintf(stderr, "Error: converting is not part of this build.\n");
    return 1;
}

int cmdPack(const CliOptions&) {
    std::fprintf(stderr, "Error: packs are not part of this build.\n");
    return 1;
}

}  // namespace qb::app
