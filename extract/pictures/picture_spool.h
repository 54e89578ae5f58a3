#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qb::extract {

// Fetched pictures that wait on disk until their book re-encodes them: one file without a name
// in the system's temporary folder, readable by this process only, gone when the object is, or
// the process, however it ends. Used by several threads at once.
class PictureSpool {
public:
    // Throws std::system_error when no file can be made.
    PictureSpool();
    ~PictureSpool();
    PictureSpool(const PictureSpool&) = delete;
    PictureSpool& operator=(const PictureSpool&) = delete;

    // Writes the source's bytes (a source already held keeps its first); false when they cannot be written.
    bool put(const std::string& source, const std::string& bytes);
    // The source's bytes read back; null when it has none or they cannot be read.
    std::shared_ptr<const std::string> load(const std::string& source) const;
    bool empty() const;
    // Every picture read back, by source.
    std::map<std::string, std::string> loadAll() const;

private:
    struct Place {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };
    bool read(const Place& place, std::string& bytes) const;

    int fd_ = -1;
    mutable std::mutex lock_;
    std::map<std::string, Place> places_;  // by source
    std::uint64_t end_ = 0;
};

}  // namespace qb::extract
