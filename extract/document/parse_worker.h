#pragma once
// A parse worker: kParseWorkerHelper, or the program's own executable started with
// kParseWorkerArgument. It reads UTF-8 pages from the socket on its standard input, parses each as
// browsers do (gumbo, an HTML5 parser not made for untrusted input) and writes the tree back on
// its standard output (the same socket) as tree_records.h's records, one page at a time, each
// under the memory and processor time limits its request names. It ends when the socket ends or
// hangs up, even while it parses, and the kernel ends it with the thread of the program that
// started it, also while it is stopped.
#include <cstdint>

namespace qb::extract {

// The hidden argument that makes the program a parse worker.
inline constexpr const char* kParseWorkerArgument = "--parse-worker";
// The parse worker alone, an executable beside the program: it has none of the program's
// libraries to load, and so starts in a fraction of the program's time. Where it is missing the
// program itself is started as the worker.
inline constexpr const char* kParseWorkerHelper = "quillbeam_voduzi_parse_worker";

// The worker's whole life; never returns.
[[noreturn]] void runParseWorker();

namespace detail {

// What the worker writes first, so that the program knows it started a worker and not something
// else; its last character names the form of the request below.
inline constexpr char kParseWorkerHello[8] = {'Q', 'B', 'H', 'T', 'M', 'L', '5', '2'};

// One page asked of a worker, followed by htmlBytes bytes of UTF-8 markup.
struct ParseRequest {
    std::uint64_t htmlBytes = 0;
    std::uint64_t parserBytes = 0;       // the most memory the parser may take
    std::uint64_t treeBytes = 0;         // the most bytes of records the answer may have
    std::uint64_t cpuMilliseconds = 0;   // processor time the page may take (a backstop)
    std::uint64_t parserNodes = 0;       // the most nodes (elements, text, comments) the parser may build
};

enum class ParseResult : std::uint8_t { parsed, outOfMemory, treeTooLarge, tooManyNodes };

// The worker's answer, followed by treeBytes bytes of records when parsed.
struct ParseReply {
    ParseResult result = ParseResult::parsed;
    std::uint64_t treeBytes = 0;
};

}  // namespace detail

}  // namespace qb::extract
