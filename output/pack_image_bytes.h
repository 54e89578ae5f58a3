#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace qb::output {

// The fetched bytes of a pack's pictures by source, asked for when a page's pictures are
// re-encoded, so that a book need not hold them all at once.
class PackImageBytes {
public:
    using Load = std::function<std::shared_ptr<const std::string>(const std::string&)>;

    PackImageBytes() = default;
    // The bytes of a map the caller keeps while the book is built.
    PackImageBytes(const std::map<std::string, std::string>& images)
        : load_(images.empty() ? Load() : Load([&images](const std::string& source) {
              const auto found = images.find(source);
              return found == images.end() ? nullptr
                                           : std::shared_ptr<const std::string>(std::shared_ptr<const std::string>(),
                                                                                &found->second);
          })) {}
    // Bytes from load (none when it is empty); null when a source has none.
    explicit PackImageBytes(Load load) : load_(std::move(load)) {}

    bool empty() const { return !load_; }
    std::shared_ptr<const std::string> operator()(const std::string& source) const {
        return load_ ? load_(source) : nullptr;
    }

private:
    Load load_;
};

}  // namespace qb::output
