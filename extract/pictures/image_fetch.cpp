#include "extract/pictures/image_fetch.h"

#include "core/helpers.h"
#include "extract/fetch/url.h"
#include "extract/pictures/download_places.h"
#include "extract/pictures/inline_pictures.h"
#include "extract/pictures/picture_pace.h"
#include "extract/text/text_utils.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace qb::extract {
namespace detail {
namespace {

int base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

using Clock = PaceClock;

// How often a worker waiting for a place looks at the cancel test.
constexpr std::chrono::milliseconds kCancelPoll{100};

// The site of a web address (scheme, host and port), empty for anything else.
std::string siteOf(const std::string& src) {
    if (!startsWithNoCase(src, "http://") && !startsWithNoCase(src, "https://")) return {};
    const std::optional<ParsedUrl> url = parseUrl(src);
    if (!url) return {};
    return url->scheme + "://" + url->host + ":" + url->port;
}

std::vector<std::string> sitesOf(const std::vector<const std::string*>& sources) {
    std::vector<std::string> sites;
    sites.reserve(sources.size());
    for (const std::string* src : sources) sites.push_back(siteOf(*src));
    return sites;
}

// What the workers of one call share; owned by the call.
struct ImageJob {
    ImageJob(BookImageBudget& budget_, const CancelTest* cancel_, const ImageProgressFn& progress_,
             std::vector<const std::string*> sources_, const std::string& pageUrl,
             const InlinePictures* inlinePictures_)
        : sources(std::move(sources_)),
          cancel(cancel_),
          budget(budget_),
          page(budget_.limits(), Clock::now()),
          places(sitesOf(sources), siteOf(pageUrl), budget_.limits().placeWait, budget_.limits().firstByteWait,
                 Clock::now()),
          progress(progress_),
          inlinePictures(inlinePictures_) {}

    const std::vector<const std::string*> sources;  // the article's, distinct
    std::mutex mutex;
    std::map<std::string, std::string> images;
    std::map<std::uint64_t, std::string> failures;  // by source index
    const CancelTest* const cancel;
    BookImageBudget& budget;
    PagePace page;
    std::mutex placesMutex;
    std::condition_variable placesChanged;
    DownloadPlaces places;  // under placesMutex
    const ImageProgressFn& progress;
    const InlinePictures* const inlinePictures;
};

bool cancelled(const CancelTest* cancel) { return cancel && *cancel && (*cancel)(); }

// A source's place among the page's downloads while a worker has it; given back at the end.
class Place {
public:
    Place(ImageJob& job, std::size_t index) : job_(job), index_(index) {}
    ~Place() {
        {
            const std::lock_guard<std::mutex> lock(job_.placesMutex);
            job_.places.ended(index_, unanswered_, Clock::now());
        }
        job_.placesChanged.notify_all();
    }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    // A line of a reply head came, of the picture or of a redirect.
    void answered() {
        if (answered_) return;
        answered_ = true;
        {
            const std::lock_guard<std::mutex> lock(job_.placesMutex);
            job_.places.answered(index_);
        }
        job_.placesChanged.notify_all();
    }
    // Bytes of the source's picture came.
    void received() {
        {
            const std::lock_guard<std::mutex> lock(job_.placesMutex);
            job_.places.received(index_, Clock::now());
        }
        if (received_) return;
        received_ = true;
        job_.placesChanged.notify_all();
    }
    // The download gave up waiting for its first byte.
    void unanswered() { unanswered_ = true; }
    // The download is to end now: its site answered, then sent nothing of its pictures.
    bool givenUp() {
        const std::lock_guard<std::mutex> lock(job_.placesMutex);
        return job_.places.givenUp(index_);
    }

private:
    ImageJob& job_;
    const std::size_t index_;
    bool answered_ = false;
    bool received_ = false;
    bool unanswered_ = false;
};

// The next source for a worker, to begin (its place taken) or to leave out untried; none once
// every source was handed out or the call is cancelled.
std::optional<DownloadPlaces::Next> nextSource(ImageJob& job) {
    for (;;) {
        try {
            if (cancelled(job.cancel)) return std::nullopt;
        } catch (...) {
            return std::nullopt;
        }
        std::unique_lock<std::mutex> lock(job.placesMutex);
        const auto now = Clock::now();
        const DownloadPlaces::Next next = job.places.take(now);
        if (next.kind == DownloadPlaces::Next::Kind::none) return std::nullopt;
        if (next.kind != DownloadPlaces::Next::Kind::wait) return next;
        job.placesChanged.wait_until(lock, std::min(next.until, now + kCancelPoll));
    }
}

// Why a download gave no picture, as a sentence.
std::string downloadFailure(const HttpResult& r) {
    if (r.status == 404 || r.status == 410) return "Not found (HTTP " + std::to_string(r.status) + ").";
    // A redirect not followed to its end (too many, or to a site that failed): the error says why.
    if (r.status >= 300 && r.status < 400 && !r.error.empty()) return r.error;
    if (r.status != 0 && !r.ok) return "The site answered with HTTP " + std::to_string(r.status) + ".";
    if (!r.error.empty()) return r.error;
    return "The site sent an empty file.";
}

// Counts one download against the book's budget while it arrives, and its pace; what it took
// of the budget goes back unless the picture is kept.
class DownloadMeter : public BodyMeter {
public:
    DownloadMeter(BookImageBudget& budget, PicturePace& pace, Place& place)
        : budget_(budget), pace_(pace), place_(place) {}
    ~DownloadMeter() override { budget_.giveBytes(taken_); }
    DownloadMeter(const DownloadMeter&) = delete;
    DownloadMeter& operator=(const DownloadMeter&) = delete;

    bool unpacked(std::uint64_t bytes) override {
        if (budget_.takeBytes(bytes, taken_)) return true;
        refusal_ = budget_.tooLargeText();
        return false;
    }
    bool fetched(std::uint64_t bytes, bool ofAnswer) override {
        if (ofAnswer) {
            place_.received();
            pace_.received(bytes, Clock::now());
        }
        if (budget_.takeFetched(bytes)) return true;
        refusal_ = budget_.tooMuchFetchedText();
        return false;
    }
    void heard() override {
        pace_.heard(Clock::now());
        place_.answered();
    }
    std::string refusal() const override { return refusal_; }
    void keep() { taken_ = 0; }

private:
    BookImageBudget& budget_;
    PicturePace& pace_;
    Place& place_;
    std::uint64_t taken_ = 0;
    std::string refusal_;
};

std::string paceText(const BookImageBudget& budget, const PicturePace& pace, PicturePace::Verdict verdict) {
    switch (verdict) {
        case PicturePace::Verdict::unanswered: return budget.unansweredText();
        case PicturePace::Verdict::stalled: return budget.stalledText();
        case PicturePace::Verdict::tooSlow: return budget.tooSlowText(pace.sharedBy());
        default: return budget.pageTooSlowText();
    }
}

// Why a source was left out untried, as a sentence.
std::string leftOutText(const BookImageBudget& budget, DownloadPlaces::Next::Kind kind) {
    switch (kind) {
        case DownloadPlaces::Next::Kind::siteUnanswered: return budget.siteUnansweredText();
        case DownloadPlaces::Next::Kind::siteSentNothing: return budget.siteSentNothingText();
        default: return budget.pageSilentText();
    }
}

std::string downloadBytes(const std::string& src, ImageJob& job, Place& place, std::string* failure) {
    BookImageBudget& budget = job.budget;
    if (job.page.behind(Clock::now())) {
        *failure = budget.pageTooSlowText();
        return {};
    }
    // No time limit of its own: a download goes on while its bytes, and the page's, keep pace,
    // and while its site was not given up.
    PicturePace pace(job.page, budget.limits(), Clock::now());
    auto verdict = PicturePace::Verdict::going;
    bool siteGivenUp = false;
    const CancelTest stop = [&job, &pace, &verdict, &place, &siteGivenUp] {
        if (cancelled(job.cancel)) return true;
        siteGivenUp = place.givenUp();
        if (siteGivenUp) return true;
        verdict = pace.check(Clock::now());
        return verdict != PicturePace::Verdict::going;
    };
    DownloadMeter meter(budget, pace, place);
    HttpResult r = httpFetch(src, &stop, kNoTransferTimeLimit, kImageAccept, false, nullptr, &meter);
    if (r.ok && !r.body.empty()) {
        meter.keep();
        return std::move(r.body);
    }
    if (verdict == PicturePace::Verdict::unanswered) place.unanswered();
    if (siteGivenUp) *failure = budget.siteSentNothingText();
    else if (verdict != PicturePace::Verdict::going) *failure = paceText(budget, pace, verdict);
    else if (std::string refusal = meter.refusal(); !refusal.empty()) *failure = std::move(refusal);
    else *failure = downloadFailure(r);
    return {};
}

// The bytes of a data: address, counted against the book's; empty with *failure set when there are none.
std::string addressBytes(const std::string& address, ImageJob& job, std::string* failure) {
    std::string bytes = decodeDataUrl(address);
    if (bytes.empty()) {
        *failure = "The data address holds no bytes.";
    } else if (std::uint64_t taken = 0; !job.budget.takeBytes(bytes.size(), taken)) {
        *failure = job.budget.tooLargeText();
        return {};
    }
    return bytes;
}

// The bytes of one source; empty with *failure set when there are none.
std::string imageBytes(const std::string& src, ImageJob& job, Place& place, std::string* failure) {
    if (job.inlinePictures != nullptr && job.inlinePictures->isStandIn(src))
        return addressBytes(job.inlinePictures->address(src), job, failure);
    if (startsWithNoCase(src, "data:")) return addressBytes(src, job, failure);
    if (startsWithNoCase(src, "http://") || startsWithNoCase(src, "https://"))
        return downloadBytes(src, job, place, failure);
    *failure = "Not a web address, so it cannot be loaded.";
    return {};
}

// The bytes of a source that was handed out to begin; empty with *failure set when there are none.
std::string workOn(ImageJob& job, std::size_t index, std::string* failure) {
    Place place(job, index);
    if (!job.budget.takePlace()) {
        *failure = job.budget.tooManyText();
        return {};
    }
    std::string bytes;
    try {
        bytes = imageBytes(*job.sources[index], job, place, failure);
    } catch (...) {
        bytes.clear();
        *failure = "The download failed.";
    }
    if (bytes.empty()) job.budget.givePlace();
    return bytes;
}

void workerLoop(ImageJob& job) {
    while (const std::optional<DownloadPlaces::Next> next = nextSource(job)) {
        const std::size_t index = next->index;
        std::string bytes;
        std::string failure;
        if (next->kind != DownloadPlaces::Next::Kind::begin) {
            try {
                failure = leftOutText(job.budget, next->kind);
            } catch (...) {
            }
        } else {
            bytes = workOn(job, index, &failure);
        }
        try {
            std::lock_guard<std::mutex> lock(job.mutex);
            if (bytes.empty()) {
                job.failures[index] = std::move(failure);
            } else {
                job.images[*job.sources[index]] = std::move(bytes);
            }
            if (job.progress) job.progress({job.images.size() + job.failures.size(), job.images.size(), job.sources.size()});
        } catch (...) {
        }
    }
}

}  // namespace

std::string decodeBase64Lenient(const std::string& text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t bits = 0;
    int pending = 0;
    for (unsigned char c : text) {
        const int v = base64Value(c);
        if (v < 0) continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<char>((bits >> pending) & 0xFF));
        }
    }
    return out;
}

std::string decodeDataUrl(const std::string& url) {
    const std::size_t comma = url.find(',');
    if (comma == std::string::npos || comma < 5) return {};
    const std::string media = qb::toLowerAscii(url.substr(5, comma - 5));
    const std::string payload = percentDecode(url.substr(comma + 1), false);
    const std::string marker = ";base64";
    if (media.size() >= marker.size() && media.compare(media.size() - marker.size(), marker.size(), marker) == 0)
        return decodeBase64Lenient(payload);
    return payload;
}

}  // namespace detail

ImageFetch fetchImagesWithReasons(const qb::Article& article, const CancelTest* cancel, BookImageBudget* budget,
                                  const ImageProgressFn& progress, const InlinePictures* inlinePictures) {
    std::optional<BookImageBudget> own;
    if (budget == nullptr) budget = &own.emplace();
    ImageFetch fetched;
    try {
        // The article's own sources, not copies: an inline picture's address may be long.
        std::vector<const std::string*> sources;
        std::unordered_set<std::string_view> seen;
        for (const qb::ArticleImage& image : article.images) {
            if (image.src.empty() || !seen.insert(image.src).second) continue;
            sources.push_back(&image.src);
        }
        if (sources.empty()) return {};
        detail::ImageJob job(*budget, cancel, progress, std::move(sources), article.sourceUrl, inlinePictures);

        const std::size_t count = std::min(job.sources.size(), DownloadPlaces::kMost);
        std::vector<std::thread> workers;
        workers.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            try {
                workers.emplace_back([&job] { detail::workerLoop(job); });
            } catch (const std::exception&) {
                break;
            }
        }
        if (workers.empty()) detail::workerLoop(job);
        for (std::thread& t : workers) t.join();

        fetched.images = std::move(job.images);
        for (auto& [index, reason] : job.failures) fetched.failures.push_back({*job.sources[index], std::move(reason)});
    } catch (const std::exception&) {
    }
    return fetched;
}

std::map<std::string, std::string> fetchImages(const qb::Article& article, const CancelTest* cancel) {
    return fetchImagesWithReasons(article, cancel).images;
}

}  // namespace qb::extract
