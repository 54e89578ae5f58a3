#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/article.h"
#include "output/decode_budget.h"
#include "output/epaper_image.h"

namespace qb::output::detail {

// The pictures of one book by source, each decoded once, for the first article that asks for it;
// an article that asks while another decodes it waits for that. An article counts every picture
// it shows against its own processor time as if it had decoded it, so what it keeps does not
// depend on which article came first; the book's time counts each decoding once. A picture
// refused for an article's or the book's budget is not kept: the next article tries again.
// Used by several threads at once.
class BookPictures {
public:
    BookPictures(const PictureStyle& style, DecodeBudget& budget) : style_(style), budget_(budget) {}
    BookPictures(const BookPictures&) = delete;
    BookPictures& operator=(const BookPictures&) = delete;

    DecodeBudget& budget() const { return budget_; }

    // The source's picture for the article, decoded from bytes unless the book has it already;
    // null with the reason in *refusal when there is none.
    std::shared_ptr<const TranscodedImage> picture(const std::string& source, const std::string& bytes,
                                                   ArticleDecode& article, ImageRefusal* refusal);

private:
    struct Settled {
        std::shared_ptr<const TranscodedImage> image;
        ImageRefusal refusal = ImageRefusal::notEncoded;
        std::chrono::nanoseconds time{0};
    };
    struct Entry {
        bool done = false;  // false while an article decodes it
        Settled settled;
    };

    void forget(const std::string& source);

    const PictureStyle style_;
    DecodeBudget& budget_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::string, Entry> entries_;
};

// The left-out pictures a book lists: each source once, and none that the book holds after all
// (an article may leave out for its own bounds a picture that another one shows).
std::vector<LeftOutImage> leftOutOfBook(std::vector<LeftOutImage> leftOut,
                                        const std::function<bool(const std::string&)>& held);

}  // namespace qb::output::detail
