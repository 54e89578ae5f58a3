/*
 * Tests an identifier byte by byte, so a dot, a slash or any non-ASCII UTF-8 character fails it.
 */
#include "core/ids.h"

namespace qb {

bool isValidId(const std::string& id) {
    if (id.empty()) return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace qb
