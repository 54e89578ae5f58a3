#pragma once
#include <chrono>
#include <cstdint>
#include <string_view>

#include "extract/document/dom.h"
#include "extract/document/parse_worker.h"

// The parse browsers do, run in a parse worker (extract/document/parse_worker.h): the tree an
// HTML5 parser builds, handed back and built as libxml2 nodes. The parser is not made for
// untrusted input, so it runs where its faults end the worker only, bounded in the memory and
// processor time it may take, and what comes back is bounded and checked too.
namespace qb::extract::detail {

// The bounds of one page in a worker, from the markup's size in bytes.
struct BrowserParseLimits {
    std::uint64_t parserBytes = 0;  // the parser's own memory
    std::uint64_t parserNodes = 0;  // the nodes the parser may build
    std::uint64_t treeBytes = 0;    // the records sent back
    std::chrono::milliseconds cpuTime{0};
    std::uint64_t residentBytes = 0;  // the worker's resident memory beside what it held before
    bool setAsideRawText = true;      // the text of scripts and styles goes aside (raw_text.h)
    std::chrono::milliseconds stallTime{0};  // see kParseWorkerStallTime
};
BrowserParseLimits browserParseLimits(std::size_t htmlBytes);

// The request that asks a worker for a page of htmlBytes under the limits.
ParseRequest parseRequest(std::size_t htmlBytes, const BrowserParseLimits& limits);

// How long a worker may go without progress: without moving a byte of the page or of its answer
// and without using processor time. Its work also earns it time, each byte moved and each second
// of processor time a little, and past stallTime beyond what it earned it is ended too: so a
// worker that wakes now and then to send a byte, or trickles its answer, is ended about when a
// stalled one is.
inline constexpr std::chrono::seconds kParseWorkerStallTime{10};

// The document of the UTF-8 markup as browsers build it, with at most maxNodes elements and
// comments; null when it could not be had: no worker could be started, or the worker failed,
// passed a bound or sent back what is not a tree. The caller then parses the markup otherwise.
// Each thread keeps one worker for its pages (started on first use, again after a failure), which
// the kernel ends with the thread; once the program a thread starts workers from did not answer
// as one, that thread starts it no more. Throws WorkCancelled when this thread's cancel test says
// stop, ending the worker at once. The thread's last page, asked again (extraction parses a page
// again on its later passes), costs no other parse, whatever its size: its records are built
// again, or null is given again when the worker failed on it.
XmlDocPtr parseAsBrowsersDo(std::string_view html, std::size_t maxNodes);

// The same with the given limits and without the last page's outcome; for tests.
XmlDocPtr parseAsBrowsersDo(std::string_view html, std::size_t maxNodes, const BrowserParseLimits& limits);

}  // namespace qb::extract::detail

namespace qb::extract {

// Starts this thread's parse worker when it has none, without waiting for it, so that it gets
// ready while the program reads or fetches a page.
void startParseWorker();

}  // namespace qb::extract
