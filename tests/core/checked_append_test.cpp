/*
 * Checks that text built up in pieces equals the same text built with plain appends, and that the
 * work can be stopped part way. The first test compares appendWithChecks and ChunkedText with
 * ordinary strings at sizes around 1 MiB. The second runs three steps over 3 MiB of text, first
 * with a cancel check that answers no, then with one that answers yes.
 */
#include "core/checked_append.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "core/helpers.h"
#include "core/work_cancel.h"
#include "support/temp_dir.h"

namespace {

constexpr std::size_t kStep = std::size_t{1} << 20;

// Text whose every byte tells its place, so that a piece put in the wrong place shows.
std::string counting(std::size_t size) {
    std::string text(size, '\0');
    // Each row of 26 starts one letter later: byte 0 is 'a', byte 26 is 'b'. The pattern repeats
    // after 676 bytes, and 1 MiB leaves a remainder of 100, so a piece moved by one kStep doesn't
    // match.
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return text;
}

TEST(CheckedAppend, PutsTheTextTogetherAsPlainAppendsWould) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kStep - 1, kStep, kStep + 1, 3 * kStep + 5}) {
        SCOPED_TRACE(size);
        const std::string text = counting(size);
        std::string out = "head:";
        qb::appendWithChecks(out, text);
        EXPECT_EQ(out, "head:" + text);

        qb::ChunkedText chunked;
        std::string expected;
        for (std::size_t at = 0; at < size; at += 997) {
            const std::string part = text.substr(at, 997);
            chunked.append(std::string_view(part));
            expected += part;
        }
        chunked.appendPiece(std::string(text));
        expected += text;
        chunked.append(std::string_view(text));
        expected += text;
        EXPECT_EQ(chunked.size(), expected.size());
        EXPECT_EQ(chunked.join(), expected);
        // join() also empties the object, so its size must be read before the call.
        EXPECT_EQ(chunked.size(), 0u);
    }
}

TEST(CheckedAppend, LargeTextsStopOnceTheWorkIsCancelled) {
    const std::string text = counting(3 * kStep);
    qbtest::TempDir dir;
    {
        std::ofstream file(dir / "large.txt", std::ios::binary);
        file << text;
    }
    const struct {
        const char* name;
        std::function<void()> step;
    } steps[] = {
        {"appending", [&] {
             std::string out;
             qb::appendWithChecks(out, text);
         }},
        {"joining", [&] {
             qb::ChunkedText chunked;
             chunked.append(std::string_view(text));
             chunked.append(std::string_view(text));
             EXPECT_EQ(chunked.join().size(), 2 * text.size());
         }},
        {"reading a file", [&] { EXPECT_EQ(qb::readRegularFile((dir / "large.txt").string(), 1 << 30), text); }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        {
            // The inner block ends this scope before the cancelling one opens, and proves that the
            // step succeeds when nothing cancels it.
            const std::function<bool()> no = [] { return false; };
            const qb::WorkCancelScope scope(no);
            s.step();
        }
        const std::function<bool()> yes = [] { return true; };
        const qb::WorkCancelScope scope(yes);
        EXPECT_THROW(s.step(), qb::WorkCancelled);
    }
}

}  // namespace
