#pragma once
// Where the preview's views show an article from: a new article opens at its start in each
// view, also in one shown only later (the device view opened after the load), while edits of
// the same article keep each view where it was.
#include <array>
#include <cstddef>
#include <cstdint>

namespace qb::app {

enum class PreviewView : std::int32_t { text = 0, device = 1 };

class PreviewStart {
public:
    // Another article is current.
    void newArticle() { ++article_; }
    // For a view about to draw: true once for each article made current since it last asked,
    // when the view goes to its top.
    bool toTop(PreviewView view) {
        std::int32_t& shown = shown_[static_cast<std::size_t>(view)];
        if (shown == article_) return false;
        shown = article_;
        return true;
    }

private:
    std::int32_t article_ = 0;
    std::array<std::int32_t, 2> shown_{};
};

}  // namespace qb::app
