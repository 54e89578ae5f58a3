/*
 * Hands out one book's decoded pictures to several threads, so that a settled source is not
 * decoded again. picture either uses a settled entry, waits for the thread that is decoding, or
 * claims the source and decodes it without holding the lock. A claim must end in a settled entry
 * or in forget, and both wake the waiting threads.
 */
#include "output/book_pictures.h"

#include <algorithm>
#include <exception>

#include "core/work_cancel.h"

namespace qb::output::detail {

namespace {

bool isBudgetRefusal(ImageRefusal refusal) {
    return refusal == ImageRefusal::articleTime || refusal == ImageRefusal::bookTime;
}

}  // namespace

std::shared_ptr<const TranscodedImage> BookPictures::picture(const std::string& source, const std::string& bytes,
                                                             ArticleDecode& article, ImageRefusal* refusal) {
    auto refuse = [refusal](ImageRefusal why) {
        if (refusal != nullptr) *refusal = why;
        return std::shared_ptr<const TranscodedImage>();
    };
    {
        std::unique_lock<std::mutex> hold(lock_);
        // Looks the source up again after each wait, since forget may have erased the entry; the
        // loop then ends and this caller decodes.
        for (auto it = entries_.find(source); it != entries_.end(); it = entries_.find(source)) {
            if (it->second.done) {
                const Settled known = it->second.settled;
                // The copy in known lets the article be charged without the lock.
                hold.unlock();
                // Counted as if decoded here: a picture the header refused took nothing.
                if (known.time > std::chrono::nanoseconds(0)) {
                    if (!article.timeLeft()) return refuse(ImageRefusal::articleTime);
                    article.spend(known.time);
                }
                return known.image ? known.image : refuse(known.refusal);
            }
            if (changed_.wait_for(hold, kStopPoll) == std::cv_status::timeout) {
                hold.unlock();
                checkWorkCancel();
                hold.lock();
            }
        }
        // Still under the lock of the failed lookup, so no second thread can claim the source.
        entries_.emplace(source, Entry{});
    }

    TranscodeOutcome outcome;
    try {
        outcome = transcodePicture(bytes, style_, &article);
    } catch (...) {
        // Without this the unfinished entry would keep later callers waiting.
        forget(source);
        throw;
    }
    if (isBudgetRefusal(outcome.refusal) && !outcome.image) {
        forget(source);
        return refuse(outcome.refusal);
    }
    Settled settled;
    if (outcome.image) settled.image = std::make_shared<const TranscodedImage>(std::move(*outcome.image));
    settled.refusal = outcome.refusal;
    settled.time = outcome.time;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        Entry& entry = entries_[source];
        entry.done = true;
        entry.settled = settled;
    }
    changed_.notify_all();
    return settled.image ? settled.image : refuse(settled.refusal);
}

void BookPictures::forget(const std::string& source) {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        entries_.erase(source);
    }
    changed_.notify_all();
}

std::vector<LeftOutImage> leftOutOfBook(std::vector<LeftOutImage> leftOut,
                                        const std::function<bool(const std::string&)>& held) {
    // Filters before reducing to one entry per source, so held is asked about duplicates too.
    std::erase_if(leftOut, [&held](const LeftOutImage& image) { return held(image.source); });
    return eachSourceOnce(std::move(leftOut));
}

}  // namespace qb::output::detail
