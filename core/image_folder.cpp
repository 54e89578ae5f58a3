/*
 * Keeps a set of images on disk as numbered files plus an index from URL to file name, and reads
 * such a folder back. Writing clears what an earlier run left behind, fills a new sibling folder,
 * syncs it and then renames it over the target. The leftovers must go before the staging folder is
 * made, since its name starts with the same prefix that the cleanup deletes by. Reading starts
 * from the index and ignores files it does not name.
 */
#include "core/image_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "core/helpers.h"
#include "core/json_file.h"
#include "core/utf8_path.h"

namespace fs = std::filesystem;

namespace qb {

namespace {

// Names come from index.json and are joined onto the folder path, hence no separators and no "..",
// not even inside "a..b.bin".
bool isSafeFileName(const std::string& name) {
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos;
}

// Staging names are the target plus a suffix: "pics/" would give a folder inside the target
// instead of one beside it.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

void removeQuietly(const std::string& path) {
    // The error_code overload reports failure here instead of throwing, so cleanup cannot replace
    // the error a caller is about to raise.
    std::error_code ec;
    fs::remove_all(fs::path(path), ec);
}

// Writes a new file inside the private staging folder and syncs it, so the folder swapped
// in never holds a file whose bytes are still in flight.
bool writeNewFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const char* p = bytes.data();
    size_t left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            // An interrupted write is tried again with position and count unchanged; any other
            // error ends the loop.
            ok = errno == EINTR;
            continue;
        }
        // write may take fewer bytes than asked, so the next round goes on from where this one
        // stopped.
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    return ok;
}

// Syncing the files does not cover their names; those belong to the directory, which needs its own
// fsync.
bool syncFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string parentOf(const std::string& path) {
    const std::string parent = fs::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

// Staging and old folders that a killed writer left beside the target.
void removeLeftovers(const std::string& target) {
    const std::string base = fs::path(target).filename().string();
    std::error_code ec;
    for (fs::directory_iterator it(parentOf(target), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // A prefix test: for the target "pics" it matches "pics.new-1" but not "pics2.new-1".
        if (name.rfind(base + ".new-", 0) == 0 || name.rfind(base + ".old-", 0) == 0) removeQuietly(it->path().string());
    }
}

// Puts the finished folder in place of the old one (or of nothing).
bool swapIn(const std::string& staging, const std::string& target) {
    // The exchange needs both names to exist and leaves no moment without a target folder.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        removeQuietly(staging);  // now holds the old images
        return true;
    }
    // The staging folder was just built, so ENOENT points to a missing target and a plain rename
    // is enough.
    if (errno == ENOENT) return ::rename(staging.c_str(), target.c_str()) == 0;

    // The file system cannot exchange: move the old folder aside first.
    const std::string old = target + ".old-" + newUuid();
    if (::rename(target.c_str(), old.c_str()) != 0) return false;
    if (::rename(staging.c_str(), target.c_str()) != 0) {
        ::rename(old.c_str(), target.c_str());
        return false;
    }
    removeQuietly(old);
    return true;
}

}  // namespace

ImageMap readImageFolder(const std::string& folder) {
    ImageMap images;
    const nlohmann::json index = readJsonFile(joinPath(folder, "index.json"));
    if (!index.is_object()) return images;
    for (const auto& [url, value] : index.items()) {
        if (!value.is_string()) continue;
        const std::string& name = value.get_ref<const std::string&>();
        if (!isSafeFileName(name)) continue;
        bool ok = false;
        // The flag tells an unreadable file from an empty one, which is kept as an image of zero
        // bytes.
        std::string bytes = readFile(joinPath(folder, name), &ok);
        if (ok) images[url] = std::move(bytes);
    }
    return images;
}

void writeImageFolder(const std::string& folder, const ImageMap& images) {
    detail::utf8Path(folder);  // an unusable path fails before anything changes
    const std::string target = withoutTrailingSlashes(folder);
    if (images.empty()) {
        removeQuietly(target);
        return;
    }

    removeLeftovers(target);
    const std::string staging = target + ".new-" + newUuid();
    ensureDir(staging);

    nlohmann::json index = nlohmann::json::object();
    int counter = 0;
    for (const auto& [url, bytes] : images) {
        char name[16];
        // Three digits are a minimum width: image 1000 becomes "1000.bin", and ten digits with the
        // suffix still fit in 16 bytes.
        std::snprintf(name, sizeof name, "%03d.bin", ++counter);
        if (!writeNewFile(joinPath(staging, name), bytes)) {
            removeQuietly(staging);
            throw std::runtime_error("Could not write an image file in " + folder);
        }
        index[url] = name;
    }
    try {
        writeJsonFile(joinPath(staging, "index.json"), index);
    } catch (...) {
        removeQuietly(staging);
        throw std::runtime_error("Could not write " + joinPath(folder, "index.json"));
    }
    // The staging folder is synced before the swap, so that a crash cannot leave the target name
    // on a folder with entries not yet on disk.
    if (!syncFolder(staging) || !swapIn(staging, target)) {
        removeQuietly(staging);
        throw std::runtime_error("Could not write an image file in " + folder);
    }
    syncFolder(parentOf(target));  // makes the swap itself durable
}

}  // namespace qb
