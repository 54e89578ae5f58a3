#include "extract/document/browser_parse.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/work_cancel.h"
#include "core/worker_process.h"
#include "extract/document/attribute_limit.h"
#include "extract/document/parse_worker.h"
#include "extract/document/parsed_tree.h"
#include "extract/document/raw_text.h"

namespace qb::extract::detail {

namespace {

constexpr std::chrono::seconds kHelloTime{10};
constexpr std::uint64_t kMiB = 1ull << 20;

// This thread's worker, whether it has sent its hello, and the program that did not answer as one.
struct KeptWorker {
    std::unique_ptr<WorkerProcess> worker;
    bool greeted = false;
    std::optional<std::string> refusedProgram;
};
thread_local KeptWorker kept;

// The outcome of this thread's last page, which extraction may parse again (with less trust in
// its names): its records, read again, give its tree without the worker; a failure is not tried
// again. The texts set aside are kept as places in the page's copy.
struct LastPage {
    bool kept = false;
    bool asked = false;  // a worker was sent the page: without one, nothing is known of it
    std::string html;
    std::size_t maxNodes = 0;
    bool parsed = false;
    std::string records;
    std::vector<std::pair<std::size_t, std::size_t>> setAside;  // offset and size in html
};
thread_local LastPage last;

void forgetWorker() {
    kept.worker.reset();
    kept.greeted = false;
}

bool spawnWorker() {
    if (kept.worker && kept.worker->healthy() && kept.worker->alive()) return true;
    forgetWorker();
    if (kept.refusedProgram == workerProgram()) return false;
    const std::string helper = workerHelper(extract::kParseWorkerHelper);
    kept.worker = WorkerProcess::spawn(helper.empty() ? workerProgram() : helper, extract::kParseWorkerArgument);
    return kept.worker != nullptr;
}

WorkerProcess* keptWorker() {
    if (!spawnWorker()) return nullptr;
    if (!kept.greeted) {
        kept.greeted = kept.worker->greeted(std::string_view(kParseWorkerHello, sizeof kParseWorkerHello), kHelloTime);
        if (!kept.greeted) {
            forgetWorker();
            kept.refusedProgram = workerProgram();
            return nullptr;
        }
    }
    return kept.worker.get();
}

}  // namespace

BrowserParseLimits browserParseLimits(std::size_t htmlBytes) {
    const auto bytes = static_cast<std::uint64_t>(htmlBytes);
    BrowserParseLimits limits;
    // The parser takes about ten times the markup, and some hundreds of bytes a node.
    limits.parserBytes = std::min<std::uint64_t>(128 * kMiB + 32 * bytes, 1024 * kMiB);
    // A record takes a few bytes more than the markup of its node.
    limits.treeBytes = 16 * kMiB + 4 * bytes;
    // A page builds a node for every tag and text between them, and some more of its own (a
    // table's body, formatting opened again), so at most one node for every half a byte of
    // markup; the bound on a tree's elements and comments, with text between them.
    limits.parserNodes = std::min<std::uint64_t>(8192 + 2 * bytes, 4 * kMaxMarkupNodes);
    // The parser reads about 8 MB a second.
    limits.cpuTime = std::chrono::milliseconds(2000 + bytes * 300 / kMiB);
    limits.residentBytes = limits.parserBytes + 2 * limits.treeBytes + 2 * bytes + 512 * kMiB;
    limits.stallTime = kParseWorkerStallTime;
    return limits;
}

ParseRequest parseRequest(std::size_t htmlBytes, const BrowserParseLimits& limits) {
    ParseRequest request;
    request.htmlBytes = htmlBytes;
    request.parserBytes = limits.parserBytes;
    request.treeBytes = limits.treeBytes;
    request.cpuMilliseconds = static_cast<std::uint64_t>(limits.cpuTime.count());
    request.parserNodes = limits.parserNodes;
    return request;
}

namespace {

// How one page sent to a worker ended.
enum class Attempt { parsed, hungUp, failed, cancelled };

// What a worker's work earns it beyond the stall time: a second for each quarter second of
// processor time (a busy machine runs it slower than its own clock counts), and a second for each
// 8 MiB moved.
constexpr int kTimePerProcessorTime = 4;
constexpr std::uint64_t kBytesPerSecond = 8 * kMiB;

// Sends the page and takes the tree's records, watching the worker: past a bound, or at a stop,
// it is killed.
Attempt attempt(WorkerProcess& worker, std::string_view html, const BrowserParseLimits& limits, std::string& records) {
    const std::chrono::nanoseconds before = worker.cpuTime();
    const std::uint64_t movedBefore = worker.bytesMoved();
    const std::uint64_t residentBefore = worker.residentBytes();
    const auto start = std::chrono::steady_clock::now();
    auto lastProgress = start;
    std::chrono::nanoseconds workSeen{0};
    std::uint64_t movedSeen = 0;
    bool cancelled = false;
    const auto keepGoing = [&]() {
        if (workCancelRequested()) {
            cancelled = true;
            return false;
        }
        const std::chrono::nanoseconds used = worker.cpuTime() - before;
        const std::uint64_t moved = worker.bytesMoved() - movedBefore;
        const auto now = std::chrono::steady_clock::now();
        if (used != workSeen || moved != movedSeen) {
            workSeen = used;
            movedSeen = moved;
            lastProgress = now;
        }
        if (used > limits.cpuTime) return false;
        if (worker.residentBytes() > residentBefore + limits.residentBytes) return false;
        if (now - lastProgress > limits.stallTime) return false;
        const auto earned = kTimePerProcessorTime * used + std::chrono::milliseconds(moved * 1000 / kBytesPerSecond);
        return now - start <= limits.stallTime + earned;
    };
    using Moved = WorkerProcess::Moved;
    const auto ended = [&](Moved moved) {
        if (cancelled) return Attempt::cancelled;
        return moved == Moved::hungUp ? Attempt::hungUp : Attempt::failed;
    };

    const ParseRequest request = parseRequest(html.size(), limits);
    if (const Moved m = worker.send(&request, sizeof request, keepGoing); m != Moved::all) return ended(m);
    if (const Moved m = worker.send(html.data(), html.size(), keepGoing); m != Moved::all) return ended(m);
    ParseReply reply;
    if (const Moved m = worker.receive(&reply, sizeof reply, keepGoing); m != Moved::all) return ended(m);
    if (reply.result != ParseResult::parsed || reply.treeBytes > limits.treeBytes) return Attempt::failed;
    records.assign(reply.treeBytes, '\0');
    if (const Moved m = worker.receive(records.data(), records.size(), keepGoing); m != Moved::all) return ended(m);
    return Attempt::parsed;
}

// The records of the markup parsed in this thread's worker, or nothing; the worker is let go
// after anything but a parse. A kept worker may have ended since its last page (killed from
// outside, say): one that hangs up gives way to a fresh one, once. asked is set once a worker
// was sent the page.
std::optional<std::string> parseInWorker(std::string_view html, const BrowserParseLimits& limits, bool& asked) {
    for (int tries = 0; tries < 2; ++tries) {
        const bool fresh = !kept.worker || !kept.greeted;
        WorkerProcess* worker = keptWorker();
        if (worker == nullptr) return std::nullopt;
        asked = true;
        std::string records;
        const Attempt result = attempt(*worker, html, limits, records);
        if (result == Attempt::parsed) return records;
        forgetWorker();
        if (result == Attempt::cancelled) throw WorkCancelled();
        if (result != Attempt::hungUp || fresh) return std::nullopt;
    }
    return std::nullopt;
}

// The markup's tree from the worker, its records kept in last when keep; setAside as
// readParsedTree takes it.
XmlDocPtr parsedTree(std::string_view html, std::size_t maxNodes, const BrowserParseLimits& limits,
                     const std::vector<std::string_view>* setAside, bool& markersAmiss, bool keep) {
    bool asked = false;
    std::optional<std::string> records = parseInWorker(html, limits, asked);
    if (keep && asked) last.asked = true;
    if (!records) return nullptr;
    XmlDocPtr doc = readParsedTree(*records, maxNodes, setAside, &markersAmiss);
    // A tree refused is the worker's fault, unless its markers were amiss.
    if (!doc && !markersAmiss) forgetWorker();
    if (doc && keep) {
        last.parsed = true;
        last.records = std::move(*records);
    }
    return doc;
}

XmlDocPtr parse(std::string_view html, std::size_t maxNodes, const BrowserParseLimits& limits, bool keep) {
    checkWorkCancel();
    // The text of scripts and styles goes aside, unless the tree shows that it changed the parse.
    if (const std::optional<SetAsideText> aside =
            limits.setAsideRawText ? setAsideRawText(html) : std::optional<SetAsideText>()) {
        bool markersAmiss = false;
        XmlDocPtr doc = parsedTree(aside->markup, maxNodes, limits, &aside->texts, markersAmiss, keep);
        if (doc && keep) {
            for (const std::string_view text : aside->texts)
                last.setAside.emplace_back(static_cast<std::size_t>(text.data() - html.data()), text.size());
        }
        if (doc || !markersAmiss) return doc;
    }
    bool markersAmiss = false;
    return parsedTree(html, maxNodes, limits, nullptr, markersAmiss, keep);
}

// The last page's tree built again from its records.
XmlDocPtr lastPageAgain() {
    if (!last.parsed) return nullptr;
    std::vector<std::string_view> setAside;
    setAside.reserve(last.setAside.size());
    for (const auto& [offset, size] : last.setAside) setAside.push_back(std::string_view(last.html).substr(offset, size));
    return readParsedTree(last.records, last.maxNodes, setAside.empty() ? nullptr : &setAside);
}

}  // namespace

XmlDocPtr parseAsBrowsersDo(std::string_view html, std::size_t maxNodes, const BrowserParseLimits& limits) {
    return parse(html, maxNodes, limits, false);
}

XmlDocPtr parseAsBrowsersDo(std::string_view html, std::size_t maxNodes) {
    if (last.kept && maxNodes == last.maxNodes && html == last.html) return lastPageAgain();
    last = LastPage{};
    XmlDocPtr doc = parse(html, maxNodes, browserParseLimits(html.size()), true);
    // Kept only once the outcome is known: a stop leaves nothing kept.
    last.kept = last.asked;
    if (!last.kept) return doc;
    last.html.assign(html);
    last.maxNodes = maxNodes;
    return doc;
}

}  // namespace qb::extract::detail

namespace qb::extract {

void startParseWorker() { detail::spawnWorker(); }

}  // namespace qb::extract
