/*
 * Moves a store file that its reader would reject out of the way, so that the caller can then
 * write a new one to the same path.
 */
#include "store/damaged_file.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/helpers.h"
#include "core/utf8_path.h"

namespace fs = std::filesystem;

namespace qb::store::detail {

namespace {

// An empty string counts as blank, so a zero-length file is left where it is.
bool allBlank(const std::string& bytes) {
    for (unsigned char c : bytes)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
    return true;
}

// "2024-03-05T14:07:09Z" -> "20240305T140709Z"
std::string compactStamp() {
    std::string out;
    // Windows allows no colon in a file name, so the stamp goes in without them.
    for (char c : nowIso8601())
        if (c != '-' && c != ':') out += c;
    return out;
}

}  // namespace

void setAsideIfDamaged(const std::string& path, const std::function<bool(const nlohmann::json&)>& isUsable) {
    const fs::path target = qb::detail::utf8Path(path);
    std::error_code ec;
    if (!fs::is_regular_file(target, ec)) return;

    bool readOk = false;
    const std::string bytes = readFile(path, &readOk);
    // A file that cannot be read skips these tests and is moved aside as well.
    if (readOk) {
        if (allBlank(bytes)) return;
        // The two false arguments turn off exceptions and comment support: bad text gives a
        // discarded value, and JSON with comments counts as damaged.
        const auto doc = nlohmann::json::parse(bytes, nullptr, false, false);
        if (!doc.is_discarded() && isUsable(doc)) return;
    }

    const std::string base = path + ".bad-" + compactStamp();
    std::string aside = base;
    // When the stamped name is taken, the next tries end in "-2", "-3" and so on.
    for (int n = 2; fs::exists(qb::detail::utf8Path(aside), ec) && n < 1000; ++n) aside = base + "-" + std::to_string(n);

    fs::rename(target, qb::detail::utf8Path(aside), ec);
    if (ec) throw std::runtime_error("Could not write " + path);
    std::fprintf(stderr, "Damaged file %s was moved aside to %s\n", path.c_str(), aside.c_str());
}

}  // namespace qb::store::detail
