/*
 * Takes file names and extensions out of paths by plain text search, accepting both kinds of slash
 * on every platform.
 */
#include "app/core/path_parts.h"

#include "core/helpers.h"

namespace qb::app {

std::string baseNameOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string extensionOf(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) return "";
    const std::size_t separator = path.find_last_of("/\\");
    // In "v1.2/readme" the last dot is in the folder name, so the result is empty.
    if (separator != std::string::npos && separator > dot) return "";
    return toLowerAscii(path.substr(dot + 1));
}

}  // namespace qb::app
