#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Large texts put together with cancel checks between the steps. Copying a large text into
// memory not used before pays for every page it touches, which can take long: a string that
// grows by doubling copies itself whole each time, in one step that no check reaches.
namespace qb {

// Appends text to out a megabyte at a time with checkWorkCancel before each step; out is made
// large enough first.
void appendWithChecks(std::string& out, std::string_view text);

// A text built from many appends in pieces of up to about a megabyte, joined once at the end
// into a string of the right size.
class ChunkedText {
public:
    void append(std::string_view text);
    // A whole piece, taken as it is.
    void appendPiece(std::string&& piece);
    std::size_t size() const { return size_; }
    // The text, joined with appendWithChecks; the pieces are gone after.
    std::string join();

private:
    std::vector<std::string> pieces_;
    std::size_t size_ = 0;
};

}  // namespace qb
