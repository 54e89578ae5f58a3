#include "core/json_file.h"

#include <stdexcept>

namespace qb {

nlohmann::json readJsonFile(const std::string& path) {
    bool ok = false;
    const std::string bytes = readFile(path, &ok);
    if (!ok) return nullptr;
    nlohmann::json value = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false,
                                                 /*ignore_comments=*/false);
    if (value.is_discarded()) return nullptr;
    return value;
}

void writeJsonFile(const std::string& path, const nlohmann::json& value, FileMode mode) {
    // Text from outside (pages, devices) may hold invalid UTF-8: replace it rather than fail the save.
    const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!writeFileAtomic(path, text, mode)) throw std::runtime_error("Could not write " + path);
}

}  // namespace qb
