/*
 * Builds large strings in steps of at most 1 MiB, asking checkWorkCancel between the steps of a
 * long copy. ChunkedText collects pieces and keeps their total in size_, which lets join reserve
 * the result once before it copies them through appendWithChecks.
 */
#include "core/checked_append.h"

#include <algorithm>
#include <utility>

#include "core/work_cancel.h"

namespace qb {

namespace {

constexpr std::size_t kStep = std::size_t{1} << 20;

}  // namespace

void appendWithChecks(std::string& out, std::string_view text) {
    if (out.capacity() - out.size() < text.size()) out.reserve(out.size() + text.size());
    for (std::size_t at = 0; at < text.size(); at += kStep) {
        checkWorkCancel();
        out.append(text.substr(at, kStep));
    }
}

void ChunkedText::append(std::string_view text) {
    if (text.size() > kStep) {
        for (std::size_t at = 0; at < text.size(); at += kStep) {
            checkWorkCancel();
            // Each slice is at most kStep long, so this call goes only one level deep.
            append(text.substr(at, kStep));
        }
        return;
    }
    // A piece never outgrows its capacity, so bytes already stored are not copied again. The first
    // piece reserves 4096 bytes, the fourth 32768, the ninth 1 MiB.
    if (pieces_.empty() || pieces_.back().size() + text.size() > pieces_.back().capacity()) {
        // Pieces grow from 4 KiB to the step, so that a short text keeps little room.
        const std::size_t room = std::min(kStep, std::size_t{4096} << std::min<std::size_t>(pieces_.size(), 8));
        pieces_.emplace_back();
        pieces_.back().reserve(std::max(room, text.size()));
    }
    pieces_.back().append(text);
    size_ += text.size();
}

void ChunkedText::appendPiece(std::string&& piece) {
    size_ += piece.size();
    pieces_.push_back(std::move(piece));
}

std::string ChunkedText::join() {
    if (pieces_.size() == 1) {
        std::string only = std::move(pieces_.front());
        pieces_.clear();
        size_ = 0;
        return only;
    }
    std::string out;
    out.reserve(size_);
    for (std::string& piece : pieces_) {
        appendWithChecks(out, piece);
        // Frees each piece once copied, instead of holding them all until the loop ends.
        std::string().swap(piece);
    }
    pieces_.clear();
    size_ = 0;
    return out;
}

}  // namespace qb
