#include "store/remove_folder.h"

#include <filesystem>
#include <system_error>

#include "core/utf8_path.h"

namespace qb::store::detail {

void removeFolderQuietly(const std::string& path) {
    std::filesystem::path target;
    try {
        target = qb::detail::utf8Path(path);
    } catch (const std::exception&) {
        return;  // a path that cannot be converted names nothing the store made
    }
    std::error_code ec;
    std::filesystem::remove_all(target, ec);
}

}  // namespace qb::store::detail
