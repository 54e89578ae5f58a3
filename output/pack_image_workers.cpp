/*
 * Re-encodes the pictures of queued pages on up to three helper threads and, at the end, on the
 * caller's own. add() puts a page pointer in a bounded queue, next() hands it out, and work()
 * writes the results into the page itself, so a queued page must stay at its address and be left
 * alone until finish() returns. One mutex guards the queue, the stop flag and the first error.
 */
#include "output/pack_image_workers.h"

#include <optional>
#include <system_error>

#include "core/work_cancel.h"

namespace qb::output {

PackImageWorkers::PackImageWorkers(int maxImages, const qb::BuildOptions& options,
                                   const PackImageBytes& images, detail::BookPictures& pictures)
    : maxImages_(maxImages),
      options_(options),
      images_(images),
      active_(options.includeImages && maxImages > 0 && !images.empty()),
      pictures_(pictures),
      cancel_(workCancelTest()) {}

PackImageWorkers::~PackImageWorkers() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        // Pages not yet started are dropped, so a helper ends after the page it has in hand.
        queue_.clear();
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void PackImageWorkers::add(PreparedPage& page) {
    if (!active_) return;
    std::unique_lock<std::mutex> hold(lock_);
    if (threads_.size() < kThreads - 1) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer threads: finish() takes what is left.
        }
    }
    // With no helper thread the page waits for finish().
    changed_.wait(hold, [&] { return threads_.empty() || queue_.size() < threads_.size(); });
    queue_.push_back(&page);
    changed_.notify_all();
}

PreparedPage* PackImageWorkers::next() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return nullptr;
    PreparedPage* page = queue_.front();
    queue_.pop_front();
    changed_.notify_all();
    return page;
}

void PackImageWorkers::work() {
    std::optional<WorkCancelScope> scope;
    // The cancel test belongs to a thread, so a helper opens the maker's test; on the maker's own
    // thread it is already open.
    if (cancel_ != nullptr && workCancelTest() != cancel_) scope.emplace(*cancel_);
    while (PreparedPage* page = next()) {
        try {
            page->images = collectPageImages(page->nodes, page->stem, maxImages_, options_, images_, &pictures_,
                                             &page->leftOutImages);
            for (const PackImage& image : page->images) page->imageBytes += image.data->size();
        } catch (...) {
            // An exception that left a helper thread would end the program, so it is kept for
            // finish() and the next page goes on.
            const std::lock_guard<std::mutex> hold(lock_);
            if (!failure_) failure_ = std::current_exception();
        }
    }
}

void PackImageWorkers::finish() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        // The queue is left as it is: next() gives null only once it is empty too.
        stopping_ = true;
    }
    changed_.notify_all();
    work();
    for (std::thread& thread : threads_) thread.join();
    // Emptied so that the destructor does not join them a second time.
    threads_.clear();
    if (failure_) std::rethrow_exception(failure_);
}

}  // namespace qb::output
