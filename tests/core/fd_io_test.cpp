// Whole reads and writes through a pipe, whose calls move less than asked.
#include "core/fd_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

namespace {

class Pipe {
public:
    Pipe() { ok_ = ::pipe(ends_) == 0; }
    ~Pipe() {
        closeReader();
        closeWriter();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool ok() const { return ok_; }
    int reader() const { return ends_[0]; }
    int writer() const { return ends_[1]; }
    void closeReader() { closeEnd(0); }
    void closeWriter() { closeEnd(1); }

private:
    void closeEnd(int i) {
        if (ends_[i] >= 0) ::close(ends_[i]);
        ends_[i] = -1;
    }
    int ends_[2] = {-1, -1};
    bool ok_ = false;
};

// Four MiB, far past a pipe's buffer: each side moves it in many short calls.
TEST(FdIo, MovesEveryByteThroughShortCalls) {
    Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    std::string sent(4u << 20, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 131 % 251);
    bool wrote = false;
    std::thread writer([&] {
        wrote = qb::writeExactly(pipe.writer(), sent.data(), sent.size());
        pipe.closeWriter();
    });
    std::string got(sent.size(), '\0');
    EXPECT_TRUE(qb::readExactly(pipe.reader(), got.data(), got.size()));
    writer.join();
    EXPECT_TRUE(wrote);
    EXPECT_EQ(got, sent);
}

// One byte fewer than asked before the other side ends is a failed read; exactly as many is not.
TEST(FdIo, AReadThatEndsShortFails) {
    for (const std::size_t asked : {std::size_t{100}, std::size_t{101}}) {
        Pipe pipe;
        ASSERT_TRUE(pipe.ok());
        const std::string hundred(100, 'x');
        ASSERT_TRUE(qb::writeExactly(pipe.writer(), hundred.data(), hundred.size()));
        pipe.closeWriter();
        std::string got(asked, '\0');
        EXPECT_EQ(qb::readExactly(pipe.reader(), got.data(), got.size()), asked == 100) << asked;
    }
}

TEST(FdIo, AWriteToAClosedReaderFails) {
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    pipe.closeReader();
    const char byte = 'x';
    EXPECT_FALSE(qb::writeExactly(pipe.writer(), &byte, 1));
    std::signal(SIGPIPE, previous);
}

}  // namespace
