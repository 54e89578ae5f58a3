/*
 * Re-encodes a picture's file as a JPEG for a target width, leaving the decoding to a picture
 * worker. transcodePicture first refuses what the header already rules out, then works out the
 * memory the picture needs, waits for that share of the book's budget, and runs a worker under
 * memory and time limits. The time used is charged to the article and the book. Failures come back
 * as an ImageRefusal, which imageRefusalText puts into words, while a cancelled run leaves as
 * WorkCancelled.
 */
#include "output/epaper_image.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "core/limit_text.h"
#include "core/work_cancel.h"
#include "output/decode_memory.h"
#include "output/jpeg_decode.h"
#include "output/picture_workers.h"

namespace qb::output::detail {

namespace {

// What a worker holds beside its picture's share: its own buffers, the resizer's rows, the JPEG.
constexpr std::uint64_t kWorkerSlack = 32ull << 20;

// Called only for results other than encoded; that case is listed so that the switch names each
// result and needs no default.
ImageRefusal refusalOf(StepsResult result) {
    switch (result) {
        case StepsResult::damaged: return ImageRefusal::damaged;
        case StepsResult::tooLarge: return ImageRefusal::tooLarge;
        case StepsResult::shapeLost: return ImageRefusal::shapeLost;
        case StepsResult::outOfMemory: return ImageRefusal::decodeOutOfMemory;
        case StepsResult::tooManyScans: return ImageRefusal::tooManyScans;
        case StepsResult::sixteenBitPnm: return ImageRefusal::sixteenBitPnm;
        case StepsResult::encoded:
        case StepsResult::notEncoded: break;
    }
    return ImageRefusal::notEncoded;
}

// The processor time the picture may take, and the refusal for passing it: the least of its
// own, the article's and the book's.
std::pair<std::chrono::nanoseconds, ImageRefusal> timeAllowed(ArticleDecode* article) {
    // Without an article there are no totals to respect, so only the default limit for one picture
    // counts.
    const DecodeLimits limits = article != nullptr ? article->book().limits() : DecodeLimits{};
    std::pair<std::chrono::nanoseconds, ImageRefusal> allowed{limits.pictureTime, ImageRefusal::decodeTime};
    if (article == nullptr) return allowed;
    // With 10 s for the picture, 4 s left to the article and 7 s to the book, this gives 4 s and
    // articleTime. On a tie the earlier limit stays, so the picture's own is named first.
    if (const auto left = article->timeRemaining(); left < allowed.first) allowed = {left, ImageRefusal::articleTime};
    if (const auto left = article->book().timeRemaining(); left < allowed.first) allowed = {left, ImageRefusal::bookTime};
    return allowed;
}

}  // namespace

// The limits must be those the picture was decoded under, or the numbers in the text will not
// match the refusal.
std::string imageRefusalText(ImageRefusal refusal, const DecodeLimits& limits) {
    switch (refusal) {
        case ImageRefusal::articleTime:
            return "The article's pictures took more than " + secondsText(limits.articleTime) +
                   " of processor time to re-encode.";
        case ImageRefusal::bookTime:
            return "The book's pictures took more than " + secondsText(limits.bookTime) +
                   " of processor time to re-encode.";
        case ImageRefusal::decodeTime:
            return "The picture took too long to decode (more than " + secondsText(limits.pictureTime) +
                   " of processor time).";
        case ImageRefusal::decodeMemory:
            return "Decoding the picture would take more than " + sizeText(limits.bytesAtOnce) + " of memory.";
        case ImageRefusal::decodeOutOfMemory:
            return "The picture needs more memory than a picture of its size may take to decode.";
        case ImageRefusal::notRead: return "The picture could not be read: its decoder ended without an answer.";
        case ImageRefusal::decodeStalled:
            return "The picture could not be read: its decoder stopped for " + secondsText(limits.pictureIdleTime) +
                   " without an answer.";
        case ImageRefusal::noDecoder: return "The picture could not be read: the program could not start its decoder.";
        case ImageRefusal::shapeLost:
            return "The picture is too long and thin to keep its shape within " + std::to_string(kMaxJpegSide) +
                   " pixels.";
        case ImageRefusal::unreadable: return "Not a picture the program can read.";
        case ImageRefusal::damaged: return "The picture is damaged or cut short.";
        case ImageRefusal::tooLarge: return "The picture is too large for its decoder.";
        case ImageRefusal::tooManyScans:
            return "The picture has more scans than any camera writes (more than " + std::to_string(kMaxJpegScans) + ").";
        case ImageRefusal::sixteenBitPnm: return "The program does not read PGM and PPM pictures of 16 bits a sample.";
        case ImageRefusal::notEncoded: break;
    }
    return "The picture could not be re-encoded.";
}

// A width of 0 or less becomes 480, 600 stays, and 3000 becomes 2000. Quality is passed on as it
// is; transcodePicture brings it into range.
PictureStyle pictureStyle(const StyleSettings& style) {
    return {style.imageMaxWidthPx > 0 ? std::min(style.imageMaxWidthPx, 2000) : 480, style.grayscaleImages,
            style.imageQuality};
}

TranscodeOutcome transcodePicture(const std::string& bytes, const PictureStyle& style, ArticleDecode* article) {
    TranscodeOutcome outcome;
    // Moves outcome away, so each call must be returned at once. A refusal after the run still
    // carries the time used, which is stored before the result is looked at.
    auto refuse = [&outcome](ImageRefusal why) {
        outcome.refusal = why;
        return std::move(outcome);
    };
    if (bytes.empty()) return refuse(ImageRefusal::unreadable);
    // stb_image takes the length as an int, so a longer file could not be described to it below.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return refuse(ImageRefusal::tooLarge);

    // The header refuses early what cannot fit at all; the worker's limits guard the rest.
    int w = 0, h = 0, channelsInFile = 0;
    // stb_image also fails on a PNG with sides beyond its limit, such as one 20,000,000 pixels
    // wide; pngBeyondDecoder tells that case from a file that is no picture.
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &w, &h,
                               &channelsInFile))
        return refuse(pngBeyondDecoder(bytes) ? ImageRefusal::tooLarge : ImageRefusal::unreadable);
    if (w <= 0 || h <= 0) return refuse(ImageRefusal::damaged);
    // 0 becomes 480 and 5 becomes 16. The cap of 2000 belongs to pictureStyle and does not hold
    // for a width given straight to transcodeJpeg.
    const int target = style.maxWidth <= 0 ? 480 : std::max(16, style.maxWidth);
    const std::optional<PictureSize> size = encodedSize(w, h, target);
    if (!size) return refuse(ImageRefusal::shapeLost);

    // The file, and the decoder's peak or the decoded picture beside the shrunk one (whose grey copy
    // and JPEG come when the decoded one is gone), whichever is more. A JPEG is decoded at a
    // fraction of its size: its decoder's peak, then the shrunk copy and its grey one beside it.
    const auto count = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    const auto outCount = static_cast<std::uint64_t>(size->width) * static_cast<std::uint64_t>(size->height);
    std::uint64_t share = bytes.size();
    if (looksLikeJpeg(bytes)) {
        const std::optional<JpegHeader> header = readJpegHeader(bytes);
        if (!header) return refuse(ImageRefusal::damaged);
        // Refused from the header alone, before a share of memory or a worker is taken.
        if (header->scans > kMaxJpegScans) return refuse(ImageRefusal::tooManyScans);
        // Four bytes for each shrunk pixel: three of colour and one of grey.
        share += jpegDecodeBytes(*header, target) + outCount * 4;
    } else {
        // A BMP of 4000 x 3000 has 12,000,000 pixels: 96,000,000 bytes at the decoder's peak
        // against 48,000,000 for the decoded picture. Shrunk to 480 x 360 it adds 518,400 to the
        // latter, so the peak counts.
        share += std::max(decodePeakBytes(bytes, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)),
                          count * 4 + outCount * 3);
    }
    DecodeBudget* book = article != nullptr ? &article->book() : nullptr;
    const DecodeLimits limits = book != nullptr ? book->limits() : DecodeLimits{};
    // Needed before the share is taken: the budget would let an oversized share through once it is
    // alone, not refuse it.
    if (share > limits.bytesAtOnce) return refuse(ImageRefusal::decodeMemory);
    if (article != nullptr) {
        // Asked before waiting for memory, so a picture with no time left does not queue for a
        // share.
        if (!book->timeLeft()) return refuse(ImageRefusal::bookTime);
        if (!article->timeLeft()) return refuse(ImageRefusal::articleTime);
    }

    checkWorkCancel();
    // May wait for other pictures. Declared before the worker, so on any way out the share is
    // released last, after a worker still held here is gone.
    const DecodeShare held(book, share);
    std::optional<PictureWorkers> own;
    // Without a book, a pool made for this call alone supplies the worker and ends with the call.
    PictureWorkers& workers = book != nullptr ? book->workers() : own.emplace(1);
    std::unique_ptr<PictureWorker> worker = workers.take();
    if (!worker) return refuse(ImageRefusal::noDecoder);

    PictureRequest request;
    request.fileBytes = bytes.size();
    // The file's size is sent separately, so it is taken out of the share here. A file of
    // 5,000,000 bytes with a share of 101,000,000 gives 96,000,000 + 33,554,432 = 129,554,432.
    request.memoryBytes = share - bytes.size() + kWorkerSlack;
    // Read after the wait for memory, since pictures on other threads may have spent the book's
    // time meanwhile.
    const auto [cpuLimit, pastTime] = timeAllowed(article);
    // Rounded up, so 0.4 ms left asks for 1 ms, not 0. What is left can be negative once other
    // pictures have overspent; that becomes 0 instead of wrapping to a huge unsigned number.
    request.cpuMilliseconds =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(cpuLimit).count()));
    request.target = target;
    // 0 and 101 become 85, 5 becomes 10, and 90 stays.
    request.quality = (style.quality < 1 || style.quality > 100) ? 85 : std::max(10, style.quality);
    request.grayscale = style.grayscale ? 1 : 0;
    // Resident memory is the worker's measure where its address space is none (AddressSanitizer's
    // shadow): the picture's share twice over, for the freed blocks such a build keeps a while.
    const std::uint64_t residentLimit = 2 * (bytes.size() + request.memoryBytes);
    PictureWorker::Run run = worker->run(request, bytes, cpuLimit, limits.pictureIdleTime, residentLimit);
    // Given back before the result is looked at, so the refusals and the throw below all leave the
    // pool with its worker.
    workers.giveBack(std::move(worker));
    if (article != nullptr) {
        // Charged however the run ended, so pictures that fail also use up the article's and the
        // book's time.
        article->spend(run.time);
        book->spend(run.time);
    }
    outcome.time = run.time;
    switch (run.end) {
        case PictureWorker::End::cancelled: throw WorkCancelled();
        // Names whichever limit was the least when the run began.
        case PictureWorker::End::tooLong: return refuse(pastTime);
        case PictureWorker::End::tooMuchMemory: return refuse(ImageRefusal::decodeOutOfMemory);
        case PictureWorker::End::died: return refuse(ImageRefusal::notRead);
        case PictureWorker::End::stalled: return refuse(ImageRefusal::decodeStalled);
        case PictureWorker::End::answered: break;
    }
    // An answer can still come too late, because the worker's limit was rounded up: with 2.3 ms
    // allowed it was given 3, and an answer after 2.8 is refused.
    if (run.time > cpuLimit) return refuse(pastTime);
    if (run.outcome.result != StepsResult::encoded) return refuse(refusalOf(run.outcome.result));
    outcome.image = TranscodedImage{std::move(run.outcome.jpeg), "image/jpeg", run.outcome.width, run.outcome.height};
    return outcome;
}

std::optional<TranscodedImage> transcodeJpeg(const std::string& bytes, std::int32_t maxWidth, bool grayscale,
                                             std::int32_t quality, ArticleDecode* article, ImageRefusal* refusal) {
    TranscodeOutcome outcome = transcodePicture(bytes, {maxWidth, grayscale, quality}, article);
    // Written only on failure; after a success the caller's variable keeps its old value, so the
    // returned image must be checked first.
    if (!outcome.image && refusal != nullptr) *refusal = outcome.refusal;
    return std::move(outcome.image);
}

}  // namespace qb::output::detail
