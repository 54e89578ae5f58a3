/*
 * Counts the pictures, held bytes and fetched bytes of one book against fixed limits, and words
 * the reasons for leaving a picture out. A picture takes a place first, then its bytes, and gives
 * the place back when the bytes are refused; fetched bytes are never given back. The counters
 * share one lock, taken anew by each call, so other threads may get in between a place and its
 * bytes. The sentences read only the constant limits and need no lock.
 */
#include "extract/pictures/image_budget.h"

#include <algorithm>

#include "core/limit_text.h"

namespace qb::extract {

namespace {

// Whole multiples of 1024 are given in KiB, zero and anything else in bytes: 8192 reads as 8 KiB a
// second, 1365 as 1365 bytes a second.
std::string rateText(std::uint64_t bytesPerSecond) {
    constexpr std::uint64_t kKiB = 1u << 10;
    if (bytesPerSecond != 0 && bytesPerSecond % kKiB == 0) return std::to_string(bytesPerSecond / kKiB) + " KiB a second";
    return std::to_string(bytesPerSecond) + (bytesPerSecond == 1 ? " byte a second" : " bytes a second");
}

}  // namespace

void BookImageBudget::holdKnown(const std::map<std::string, std::string>& images) {
    const std::lock_guard<std::mutex> hold(lock_);
    // Nothing is refused here, so both counts can end above their limits; later takes are then
    // refused.
    for (const auto& [source, bytes] : images) {
        ++images_;
        held_ += bytes.size();
    }
}

std::vector<LeftOutImage> BookImageBudget::keep(std::map<std::string, std::string>& images) {
    std::vector<LeftOutImage> leftOut;
    for (auto it = images.begin(); it != images.end();) {
        // Starts at zero for each picture, so a refusal takes back nothing that earlier ones hold.
        // A smaller picture later in the map may still fit.
        std::uint64_t taken = 0;
        if (!takePlace()) {
            leftOut.push_back({it->first, tooManyText()});
        } else if (!takeBytes(it->second.size(), taken)) {
            givePlace();
            leftOut.push_back({it->first, tooLargeText()});
        } else {
            ++it;
            continue;
        }
        it = images.erase(it);
    }
    return leftOut;
}

bool BookImageBudget::takePlace() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (images_ >= limits_.images) return false;
    ++images_;
    return true;
}

void BookImageBudget::givePlace() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (images_ > 0) --images_;
}

bool BookImageBudget::takeBytes(std::uint64_t bytes, std::uint64_t& taken) {
    const std::lock_guard<std::mutex> hold(lock_);
    // Compares with the room left, as a sum could wrap; the first test keeps that subtraction from
    // wrapping once known pictures have passed the limit. With a limit of 100 and 90 held, 30 of
    // them this picture's, 20 more bytes are refused and held_ drops to 60.
    if (held_ > limits_.heldBytes || bytes > limits_.heldBytes - held_) {
        held_ -= std::min(taken, held_);
        taken = 0;
        return false;
    }
    held_ += bytes;
    taken += bytes;
    return true;
}

void BookImageBudget::giveBytes(std::uint64_t bytes) {
    const std::lock_guard<std::mutex> hold(lock_);
    held_ -= std::min(bytes, held_);
}

bool BookImageBudget::takeFetched(std::uint64_t bytes) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (fetched_ > limits_.fetchedBytes || bytes > limits_.fetchedBytes - fetched_) return false;
    fetched_ += bytes;
    return true;
}

std::string BookImageBudget::tooManyText() const {
    return "The book already holds " + std::to_string(limits_.images) + " pictures, as many as it takes.";
}

std::string BookImageBudget::tooLargeText() const {
    return "The book's pictures would hold more than " + sizeText(limits_.heldBytes) + " together.";
}

std::string BookImageBudget::tooMuchFetchedText() const {
    return "The book's pictures would take more than " + sizeText(limits_.fetchedBytes) + " to download.";
}

std::string BookImageBudget::unansweredText() const {
    return "Nothing of the picture came for " + secondsText(limits_.firstByteWait) + ".";
}

std::string BookImageBudget::siteUnansweredText() const {
    return "The picture's site did not answer for " + secondsText(limits_.firstByteWait) + ".";
}

std::string BookImageBudget::siteSentNothingText() const {
    return "The picture's site answered, then sent nothing of its pictures for " + secondsText(limits_.firstByteWait) +
           ".";
}

std::string BookImageBudget::stalledText() const {
    return "Nothing of the picture came for " + secondsText(limits_.stall) + ".";
}

std::string BookImageBudget::tooSlowText(std::uint64_t sharedBy) const {
    const std::uint64_t rate = limits_.picturePace.bytesPerSecond;
    // Also keeps zero out of the division below, which drops the remainder: 4096 shared by 3 reads
    // as 1365 bytes a second.
    if (sharedBy <= 1) return "The picture came more slowly than " + rateText(rate) + ".";
    return "The picture came more slowly than " + rateText(rate / sharedBy) + ", its share of the line while " +
           std::to_string(sharedBy) + " pictures came at once.";
}

std::string BookImageBudget::pageTooSlowText() const {
    return "The page's pictures came more slowly than " + rateText(limits_.pagePace.bytesPerSecond) + " in all.";
}

std::string BookImageBudget::pageSilentText() const {
    return "Nothing of the page's pictures came for " + secondsText(limits_.firstByteWait) + ".";
}

}  // namespace qb::extract
