/*
 * Lowers capitals by range arithmetic on single code points, independent of the locale.
 * foldCodePoint runs lowerCodePoint first and adds further ranges, so its tests see code points
 * already lowered once.
 */
#include "core/letter_case.h"

namespace qb {

char32_t lowerCodePoint(char32_t cp) {
    if (cp >= 0x41 && cp <= 0x5A) return cp + 0x20;
    // U+00D7 is the multiplication sign, which has no case.
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
    if (cp >= 0x100 && cp <= 0x137) return cp % 2 == 0 ? cp + 1 : cp;
    // From here the capitals are the odd ones: U+0139 gives U+013A. The next range turns back to
    // even.
    if (cp >= 0x139 && cp <= 0x148) return cp % 2 == 1 ? cp + 1 : cp;
    if (cp >= 0x14A && cp <= 0x177) return cp % 2 == 0 ? cp + 1 : cp;
    // The small letter of this capital lies back in Latin-1.
    if (cp == 0x178) return 0xFF;
    if (cp == 0x179 || cp == 0x17B || cp == 0x17D) return cp + 1;
    if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) return cp + 0x20;
    if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
    if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
    return cp;
}

char32_t foldCodePoint(char32_t cp) {
    cp = lowerCodePoint(cp);
    if (cp == 0x3C2) return 0x3C3;  // final sigma
    if (cp == 0x386) return 0x3AC;
    if (cp >= 0x388 && cp <= 0x38A) return cp + 0x25;
    if (cp == 0x38C) return 0x3CC;
    if (cp == 0x38E || cp == 0x38F) return cp + 0x3F;
    if (cp >= 0x3AA && cp <= 0x3AB) return cp + 0x20;
    if ((cp >= 0x460 && cp <= 0x481) || (cp >= 0x48A && cp <= 0x4BF) || (cp >= 0x4D0 && cp <= 0x52F))
        return cp % 2 == 0 ? cp + 1 : cp;
    // This capital's partner stands at the end of the run, so the pairs after it start on odd
    // numbers.
    if (cp == 0x4C0) return 0x4CF;
    if (cp >= 0x4C1 && cp <= 0x4CE) return cp % 2 == 1 ? cp + 1 : cp;
    if (cp >= 0x531 && cp <= 0x556) return cp + 0x30;
    if (cp == 0x1E9E) return 0xDF;  // capital sharp s
    if ((cp >= 0x1E00 && cp <= 0x1E95) || (cp >= 0x1EA0 && cp <= 0x1EFF)) return cp % 2 == 0 ? cp + 1 : cp;
    if (cp >= 0xFF21 && cp <= 0xFF3A) return cp + 0x20;
    return cp;
}

}  // namespace qb
