#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "output/book_pictures.h"
#include "output/pack_book.h"
#include "output/pack_image_bytes.h"

namespace qb::output {

// Re-encodes the images of pack pages on a few threads while the caller prepares the next
// pages. The caller waits when as many pages are queued as there are threads, so the work
// keeps pace with the building reports; the pages take their pictures from the book's, which
// decodes each once within one memory budget. The threads stop with the caller's work: they
// ask the cancel test that is open on the thread that made the workers.
class PackImageWorkers {
public:
    // Threads that re-encode at once; the caller joins them in finish().
    static constexpr std::size_t kThreads = 4;

    PackImageWorkers(int maxImages, const qb::BuildOptions& options, const PackImageBytes& images,
                     detail::BookPictures& pictures);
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
    const PackImageBytes images_;
    const bool active_;
    detail::BookPictures& pictures_;
    const std::function<bool()>* const cancel_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<PreparedPage*> queue_;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace qb::output
