/*
 * Keeps byte strings in one nameless temporary file and remembers in a map where each one lies.
 * put reserves a range under the lock, writes it without the lock and enters it in the map only
 * when complete, so a reader that finds a place finds all its bytes. load and loadAll likewise
 * take places under the lock and read outside it, and slow disk work does not hold up other
 * threads.
 */
#include "extract/pictures/picture_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace qb::extract {

namespace {

// A file without a name in the folder: O_TMPFILE where the file system knows it, else a named
// one removed at once.
int unnamedFile(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string pattern = (folder / "quillbeam-pictures-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    // The open descriptor keeps the file's data alive after its name is gone; closing it frees the
    // space.
    if (named >= 0) ::unlink(name.data());
    return named;
}

// Moves size bytes between data and the file at offset with io (pread or pwrite), in as many calls
// as it takes; false when the file ends or fails first.
template <class Data, class Io>
bool moveAll(Io io, int fd, Data* data, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        // Each call names its own offset, so threads sharing fd_ never disturb a common file
        // position.
        const ssize_t n = io(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

PictureSpool::PictureSpool() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) folder = "/tmp";
    fd_ = unnamedFile(folder);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "No file for the pictures");
}

PictureSpool::~PictureSpool() { ::close(fd_); }

bool PictureSpool::put(const std::string& source, const std::string& bytes) {
    Place place;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (places_.count(source) != 0) return true;
        place = {end_, bytes.size()};
        // Moving end_ on before the write gives parallel puts separate ranges: 100 bytes and then
        // 50 get offsets 0 and 100. A failed write leaves its range unused and its source
        // unlisted, so a later put may try again.
        end_ += bytes.size();
    }
    if (!moveAll(::pwrite, fd_, bytes.data(), bytes.size(), place.offset)) return false;
    const std::lock_guard<std::mutex> hold(lock_);
    // When two threads put the same source at once, both write, and emplace keeps the place
    // entered first.
    places_.emplace(source, place);
    return true;
}

bool PictureSpool::read(const Place& place, std::string& bytes) const {
    bytes.resize(place.size);
    return moveAll(::pread, fd_, bytes.data(), bytes.size(), place.offset);
}

std::shared_ptr<const std::string> PictureSpool::load(const std::string& source) const {
    Place place;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        const auto found = places_.find(source);
        if (found == places_.end()) return nullptr;
        place = found->second;
    }
    auto bytes = std::make_shared<std::string>();
    if (!read(place, *bytes)) return nullptr;
    return bytes;
}

bool PictureSpool::empty() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return places_.empty();
}

std::map<std::string, std::string> PictureSpool::loadAll() const {
    std::map<std::string, Place> places;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        places = places_;
    }
    std::map<std::string, std::string> pictures;
    for (const auto& [source, place] : places) {
        std::string bytes;
        // A picture that cannot be read back is left out, and the others are still returned.
        if (read(place, bytes)) pictures.emplace(source, std::move(bytes));
    }
    return pictures;
}

}  // namespace qb::extract
