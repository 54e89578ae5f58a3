// What the helper reads of a request before a worker takes it: the head's few fields, the
// end of a chunked body, and the pace a body must keep.
#include "net/request_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/body_pace.h"

using qb::net::detail::ChunkedBodyEnd;
using qb::net::detail::parseRequestHead;

namespace {

TEST(RequestHead, ReadsTheFieldsTheLibraryGoesBy) {
    const auto head = parseRequestHead(
        "POST /se%6Ed?x=1 HTTP/1.1\r\nHost: localhost\r\ncontent-length:  12abc \r\nContent-Length: 99\r\n"
        "TRANSFER-ENCODING: Chunked\r\nExpect: 100-continue\r\n\r\n");
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->method, "POST");
    EXPECT_EQ(head->path, "/se%6Ed");  // as sent: only this exact path is a route's
    EXPECT_EQ(head->length, 12u);      // the first, as its leading digits
    EXPECT_TRUE(head->chunked);
    EXPECT_TRUE(head->expectsContinue);

    const auto bare = parseRequestHead("GET /status HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n");
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(bare->length.has_value());
    EXPECT_FALSE(bare->chunked);
    EXPECT_FALSE(bare->expectsContinue);

    EXPECT_FALSE(parseRequestHead("NONSENSE\r\n\r\n").has_value());
}

TEST(ChunkedBodyEnd, FindsTheEndWhereverThePiecesSplitIt) {
    using State = ChunkedBodyEnd::State;
    constexpr std::size_t kLimit = qb::net::detail::kChunkLineLimit;
    const struct {
        std::string body;
        State state;
    } cases[] = {
        {"5\r\nhello\r\n0\r\n\r\n", State::done},
        {"5;name=x\r\nhello\r\n1A\r\n" + std::string(26, 'z') + "\r\n0\r\nTrailer: y\r\n\r\nnext", State::done},
        {"5\r\nhello\r\n0\r\n", State::more},          // the empty line after the last chunk is missing
        {"5\r\nhello\r\n0\r\nTrailer: y\r\n", State::more},
        {"5\r\nhello", State::more},
        {"f4240\r\n" + std::string(1000, 'x'), State::more},
        {"5\r\nhelloXY\r\n", State::malformed},        // data longer than its size
        {"zz\r\nhello\r\n", State::malformed},         // no size
        {"ffffffffffffffffffff\r\n", State::malformed},  // a size beyond 64 bits
        {std::string(9000, '1'), State::lineTooLong},  // a size line without end
        // A size line with an extension, its line end included, of the limit and one more.
        {"5;" + std::string(kLimit - 4, 'x') + "\r\nhello\r\n0\r\n\r\n", State::done},
        {"5;" + std::string(kLimit - 3, 'x') + "\r\nhello\r\n0\r\n\r\n", State::lineTooLong},
        {"0\r\nTrailer: " + std::string(kLimit, 'y'), State::lineTooLong},
    };
    for (const auto& c : cases) {
        ChunkedBodyEnd whole;
        EXPECT_EQ(whole.feed(c.body), c.state) << c.body.substr(0, 40);
        ChunkedBodyEnd bytewise;
        for (const char ch : c.body) bytewise.feed(std::string_view(&ch, 1));
        EXPECT_EQ(bytewise.state(), c.state) << c.body.substr(0, 40);
    }
}

TEST(BodyPace, AFiftyMegabyteUploadAtOneMegabytePerSecondKeepsThePace) {
    using namespace std::chrono;
    const qb::net::detail::BodyPace pace;  // the values the helper runs with
    const steady_clock::time_point start{};
    // Each second brings a megabyte: the next byte is always due after it comes.
    for (uint64_t second = 0; second <= 50; ++second)
        EXPECT_GT(bodyDeadline(start, second * 1000000, pace), start + seconds(second + 1)) << second;
    // Nothing at all: ended after the grace time, not before.
    EXPECT_EQ(bodyDeadline(start, 0, pace), start + seconds(30));
    // A byte every ten seconds falls behind within a minute.
    EXPECT_LT(bodyDeadline(start, 6, pace), start + seconds(60));
    // A whole 200 MiB body is due within an hour.
    EXPECT_LT(bodyDeadline(start, 200 << 20, pace), start + hours(1));
}

}  // namespace
