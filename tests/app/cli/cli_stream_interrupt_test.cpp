// Ctrl+C and SIGTERM while the command line writes into a stream: a named pipe that no program
// reads, a pipe whose reader stopped reading, progress lines into a full pipe. Each wait ends
// at once by the signal, with a line that says what was written; a reader that takes the book
// still gets it whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/started_program.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "support/zip_reader.h"

namespace fs = std::filesystem;

namespace {

using qbtest::ProgramRun;
using qbtest::StartedProgram;

const char kNotes[] = "Harbour notes\n\nThe boats came in before the storm.\n";
const char kLastWords[] = "The last boat came home before the night.";

// Notes whose book is several times larger than a pipe holds: words of random letters, which
// the book's compression cannot shrink much, and kLastWords at the end.
std::string bigNotes() {
    std::string text = "Long harbour notes\n\n";
    unsigned state = 12345;
    const auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7fffu; };
    for (int paragraph = 0; paragraph < 2500; ++paragraph) {
        for (int word = 0; word < 12; ++word) {
            const unsigned length = 3 + next() % 7;
            for (unsigned i = 0; i < length; ++i) text += static_cast<char>('a' + next() % 26);
            text += word == 11 ? ".\n\n" : " ";
        }
    }
    return text + kLastWords + "\n";
}

// The bytes waiting in a pipe.
int bytesIn(int readEnd) {
    int count = 0;
    return ::ioctl(readEnd, FIONREAD, &count) == 0 ? count : -1;
}

// What a pipe or FIFO holds now, without waiting for more.
std::string takeWhatIsThere(int readEnd) {
    ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) | O_NONBLOCK);
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

// A pipe's two ends, closed with it.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        read = ends[0];
        write = ends[1];
    }
    ~Pipe() {
        closeWrite();
        ::close(read);
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

// Reads a descriptor to its end on a thread of its own.
class Drain {
public:
    explicit Drain(int fd) : thread_([this, fd] {
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes_.append(buffer, static_cast<std::size_t>(n));
    }) {}
    ~Drain() {
        if (thread_.joinable()) thread_.join();
    }
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;
    const std::string& finish() {
        if (thread_.joinable()) thread_.join();
        return bytes_;
    }

private:
    std::string bytes_;
    std::thread thread_;
};

// The zip's end record: a book that has it was written to its end.
bool endsLikeAZip(const std::string& bytes) { return bytes.find("PK\x05\x06") != std::string::npos; }

void expectWholeBook(const std::string& bytes, const std::string& words) {
    ASSERT_TRUE(endsLikeAZip(bytes)) << bytes.size() << " bytes";
    EXPECT_EQ(qbtest::zipMember(bytes, "mimetype"), "application/epub+zip");
    bool found = false;
    for (const auto& member : qbtest::readZip(bytes))
        if (member.data.find(words) != std::string::npos) found = true;
    EXPECT_TRUE(found) << words;
}

// Generous for a sanitizer build on a busy machine; the program must not wait for the test's end.
constexpr int kEndMs = 15000;
constexpr int kStartMs = 60000;

const char* signalName(int number) { return number == SIGINT ? "SIGINT" : "SIGTERM"; }

// Signals the program (then runs meanwhile) and waits for its end, which must come at once and
// by that signal.
ProgramRun stopBy(StartedProgram& program, int signal, const std::function<void()>& meanwhile = {}) {
    program.signal(signal);
    const auto signalled = std::chrono::steady_clock::now();
    if (meanwhile) meanwhile();
    const ProgramRun run = program.finish(kEndMs);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5)) << "it did not end at once";
    EXPECT_EQ(run.code, 128 + signal) << run.out << run.err;
    return run;
}

// --out naming a FIFO that no program reads: the signal ends the wait for a reader at once,
// the program ends by it and says nothing was written; a reader that opens the FIFO after
// the signal gets nothing.
TEST(CliStreamInterrupt, ASignalEndsTheWaitForTheReaderOfANamedPipe) {
    struct Case {
        int signal;
        bool readerAfter;  // a reader opens the FIFO right after the signal
    };
    for (const Case c : {Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGINT, true}, Case{SIGTERM, true}}) {
        SCOPED_TRACE(std::string(signalName(c.signal)) + (c.readerAfter ? ", a reader after it" : ", no reader"));
        qbtest::TempDir work;
        qbtest::TempDir data;
        qbtest::writeAll(work / "notes.txt", kNotes);
        ASSERT_EQ(::mkfifo((work / "book.epub").c_str(), 0600), 0);
        StartedProgram program({"--convert", "notes.txt", "--out", "book.epub"}, {{"QB_DATA_DIR", data.str()}},
                               work.str());
        // The progress lines go out just before the output is opened.
        ASSERT_TRUE(program.waitForText("Title: Harbour notes\n", kStartMs)) << program.finish(0).err;
        ASSERT_TRUE(program.waitUntilAsleep(kStartMs));

        int reader = -1;
        const ProgramRun run = stopBy(program, c.signal, [&] {
            if (c.readerAfter) reader = ::open((work / "book.epub").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        });
        if (reader < 0) reader = ::open((work / "book.epub").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        const std::string got = takeWhatIsThere(reader);
        ::close(reader);

        EXPECT_EQ(run.out.find("Wrote"), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("Error: Stopped; nothing was written.\n"), std::string::npos) << run.err;
        EXPECT_EQ(got.size(), 0u) << "the reader got a book";
        EXPECT_EQ(fs::symlink_status(work / "book.epub").type(), fs::file_type::fifo);
        EXPECT_EQ(std::distance(fs::directory_iterator(work.path()), fs::directory_iterator()), 2)
            << "a temporary file is left";
    }
}

// --out into a pipe whose reader stopped reading, with a book larger than the pipe holds:
// the signal ends the wait for room at once, and the line says the output is incomplete.
TEST(CliStreamInterrupt, ASignalEndsTheWriteIntoAPipeNobodyReads) {
    qbtest::TempDir work;
    qbtest::TempDir data;
    qbtest::writeAll(work / "notes.txt", bigNotes());
    struct Case {
        std::string out;
        int signal;
    };
    for (const Case& c : {Case{"/dev/stdout", SIGINT}, Case{"/dev/fd/3", SIGTERM}}) {
        SCOPED_TRACE(c.out + ", " + signalName(c.signal));
        Pipe stuck;
        StartedProgram::Streams streams;
        (c.out == "/dev/stdout" ? streams.out : streams.third) = stuck.write;
        StartedProgram program({"--convert", "notes.txt", "--out", c.out}, {{"QB_DATA_DIR", data.str()}}, work.str(),
                               streams);
        stuck.closeWrite();
        ASSERT_TRUE(qbtest::waitUntil([&] { return bytesIn(stuck.read) > 0; }, kStartMs)) << program.finish(0).err;
        ASSERT_TRUE(program.waitUntilAsleep(kStartMs));

        const ProgramRun run = stopBy(program, c.signal);
        const std::string got = takeWhatIsThere(stuck.read);
        const std::string progress = run.out + run.err;
        EXPECT_EQ(progress.find("Wrote"), std::string::npos) << progress;
        EXPECT_NE(run.err.find("Error: Stopped; the output to " + c.out + " is incomplete.\n"), std::string::npos)
            << run.err;
        EXPECT_GT(got.size(), 0u);
        EXPECT_FALSE(endsLikeAZip(got)) << "the whole book went out before the signal";
    }
}

// Warnings into a standard error that nobody reads fill its pipe: the signal ends that wait
// too, the program ends by it and writes no book.
TEST(CliStreamInterrupt, ASignalEndsTheProgressLinesIntoAFullPipe) {
    qbtest::TempDir work;
    qbtest::TempDir data;
    std::string page = "<html><head><title>Many pictures</title></head><body><article><h1>Many pictures</h1>"
                       "<p>The boats came in before the storm and the harbour was quiet.</p>";
    // Each picture is left out with a warning line of about 100 bytes: far more than a pipe holds.
    for (int i = 0; i < 3000; ++i)
        page += "<p>Picture " + std::to_string(i) + " of the harbour.</p><img src=\"data:image/png;base64,AAAA" +
                std::to_string(i) + "\">";
    qbtest::writeAll(work / "page.html", page + "</article></body></html>");
    Pipe stuck;
    StartedProgram::Streams streams;
    streams.err = stuck.write;
    StartedProgram program({"--convert", "page.html", "--out", "book.epub"}, {{"QB_DATA_DIR", data.str()}}, work.str(),
                           streams);
    stuck.closeWrite();
    ASSERT_TRUE(qbtest::waitUntil([&] { return bytesIn(stuck.read) > 32768; }, kStartMs));
    ASSERT_TRUE(program.waitUntilAsleep(kStartMs));

    const ProgramRun run = stopBy(program, SIGINT);
    EXPECT_EQ(run.out.find("Wrote"), std::string::npos) << run.out;
    EXPECT_EQ(std::distance(fs::directory_iterator(work.path()), fs::directory_iterator()), 1)
        << "a book or a temporary file is left";
}

// A reader that takes the whole book gets it, also one that opens the FIFO late or reads
// the standard output the book goes into, and the command ends with 0.
TEST(CliStreamInterrupt, AReaderThatTakesTheWholeBookGetsIt) {
    qbtest::TempDir work;
    qbtest::TempDir data;
    qbtest::writeAll(work / "notes.txt", bigNotes());
    const std::map<std::string, std::string> env = {{"QB_DATA_DIR", data.str()}};

    {
        SCOPED_TRACE("a named pipe whose reader comes once the program waits for it");
        ASSERT_EQ(::mkfifo((work / "book.epub").c_str(), 0600), 0);
        StartedProgram program({"--convert", "notes.txt", "--out", "book.epub"}, env, work.str());
        ASSERT_TRUE(program.waitForText("Title: Long harbour notes\n", kStartMs)) << program.finish(0).err;
        ASSERT_TRUE(program.waitUntilAsleep(kStartMs));
        const int reader = ::open((work / "book.epub").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        Drain drain(reader);
        const ProgramRun run = program.finish(kStartMs);
        const std::string book = drain.finish();
        ::close(reader);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run.out.find("\nWrote book.epub ("), std::string::npos) << run.out;
        expectWholeBook(book, kLastWords);
        EXPECT_GT(book.size(), 65536u) << "the book fits into one pipe";
    }
    for (const std::string out : {"/dev/stdout", "/dev/fd/3"}) {
        SCOPED_TRACE(out + " into a pipe that is read");
        Pipe pipe;
        StartedProgram::Streams streams;
        (out == "/dev/stdout" ? streams.out : streams.third) = pipe.write;
        StartedProgram program({"--convert", "notes.txt", "--out", out}, env, work.str(), streams);
        pipe.closeWrite();
        Drain drain(pipe.read);
        const ProgramRun run = program.finish(kStartMs);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_NE((run.out + run.err).find("\nWrote " + out + " ("), std::string::npos) << run.out << run.err;
        expectWholeBook(drain.finish(), kLastWords);
    }
}

}  // namespace
