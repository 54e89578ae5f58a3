#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "output/decode_budget.h"
#include "output/pack_book.h"

namespace qb::output {

// Re-encodes the images of pack pages on a few threads while the caller prepares the next
// pages. The caller waits when as many pages are queued as there are threads, so the work
// keeps pace with the building reports; pictures being decoded share one memory budget.
class PackImageWorkers {
public:
    // Threads that re-encode at once; the caller joins them in finish().
    static constexpr std::size_t kThreads = 4;
    // Decoded pictures held at once over all threads of a build.
    static constexpr std::uint64_t kDecodeBudgetBytes = detail::kDecodeBytesAtOnce;

    PackImageWorkers(int maxImages, const qb::BuildOptions& options, const std::map<std::string, std::string>& images,
                     detail::DecodeBudget& budget);
    ~PackImageWorkers();
    PackImageWorkers(const PackImageWorkers&) = delete;
    PackImageWorkers& operator=(const PackImageWorkers&) = delete;

    // Queues the page; its images, imageBytes and leftOutImages are filled in before finish() returns.
    void add(PreparedPage& page);
    // Re-encodes what is left on this thread too and waits for the others; raises the first
    // error of any page.
    void finish();

private:
    void work();
    PreparedPage* next();  // null when stopping and nothing is queued

    const int maxImages_;
    const qb::BuildOptions& options_;
    const std::map<std::string, std::string>& images_;
    const bool active_;
    detail::DecodeBudget& budget_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<PreparedPage*> queue_;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace qb::output
