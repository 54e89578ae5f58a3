#include "extract/document/browser_parse.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/work_cancel.h"
#include "core/worker_process.h"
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
    // The parser reads about 8 MB a second.
    limits.cpuTime = std::chrono::milliseconds(2000 + bytes * 300 / kMiB);
    limits.residentBytes = limits.parserBytes + 2 * limits.treeBytes + 2 * bytes + 512 * kMiB;
    return limits;
}

XmlDocPtr parseAsBrowsersDo(std::string_view html, std::size_t maxNodes) {
    return parseAsBrowsersDo(html, maxNodes, browserParseLimits(html.size()));
}

namespace {

// How one page sent to a worker ended.
enum class Attempt { parsed, hungUp, failed, cancelled };

// Sends the page and takes the tree, watching the worker: past a bound, or at a stop, it is
// killed. The worker is let go after anything but a parse.
Attempt attempt(WorkerProcess& worker, std::string_view html, std::size_t maxNodes, const BrowserParseLimits& limits,
                const std::vector<std::string_view>* setAside, XmlDocPtr& doc, bool& markersAmiss) {
    const std::chrono::nanoseconds before = worker.cpuTime();
    const std::uint64_t residentBefore = worker.residentBytes();
    auto lastWork = std::chrono::steady_clock::now();
    std::chrono::nanoseconds workSeen{0};
    bool cancelled = false;
    const auto keepGoing = [&]() {
        if (workCancelRequested()) {
            cancelled = true;
            return false;
        }
        const std::chrono::nanoseconds used = worker.cpuTime() - before;
        const auto now = std::chrono::steady_clock::now();
        if (used != workSeen) {
            workSeen = used;
            lastWork = now;
        }
        if (used > limits.cpuTime) return false;
        if (worker.residentBytes() > residentBefore + limits.residentBytes) return false;
        return now - lastWork <= kParseWorkerIdleTime;
    };
    using Moved = WorkerProcess::Moved;
    const auto ended = [&](Moved moved) {
        if (cancelled) return Attempt::cancelled;
        return moved == Moved::hungUp ? Attempt::hungUp : Attempt::failed;
    };

    ParseRequest request;
    request.htmlBytes = html.size();
    request.parserBytes = limits.parserBytes;
    request.treeBytes = limits.treeBytes;
    request.cpuMilliseconds = static_cast<std::uint64_t>(limits.cpuTime.count());
    if (const Moved m = worker.send(&request, sizeof request, keepGoing); m != Moved::all) return ended(m);
    if (const Moved m = worker.send(html.data(), html.size(), keepGoing); m != Moved::all) return ended(m);
    ParseReply reply;
    if (const Moved m = worker.receive(&reply, sizeof reply, keepGoing); m != Moved::all) return ended(m);
    if (reply.result != ParseResult::parsed || reply.treeBytes > limits.treeBytes) return Attempt::failed;
    std::string records(reply.treeBytes, '\0');
    if (const Moved m = worker.receive(records.data(), records.size(), keepGoing); m != Moved::all) return ended(m);
    doc = readParsedTree(records, maxNodes, setAside, &markersAmiss);
    return doc ? Attempt::parsed : Attempt::failed;
}

}  // namespace

namespace {

// The markup parsed in this thread's worker; setAside as readParsedTree takes it. A kept worker
// may have ended since its last page (killed from outside, say): one that hangs up gives way to a
// fresh one, once.
XmlDocPtr parseInWorker(std::string_view html, std::size_t maxNodes, const BrowserParseLimits& limits,
                        const std::vector<std::string_view>* setAside, bool& markersAmiss) {
    for (int tries = 0; tries < 2; ++tries) {
        const bool fresh = !kept.worker || !kept.greeted;
        WorkerProcess* worker = keptWorker();
        if (worker == nullptr) return nullptr;
        XmlDocPtr doc;
        const Attempt result = attempt(*worker, html, maxNodes, limits, setAside, doc, markersAmiss);
        if (result == Attempt::parsed) return doc;
        // Markers amiss are no fault of the worker's.
        if (!markersAmiss) forgetWorker();
        if (result == Attempt::cancelled) throw WorkCancelled();
        if (result != Attempt::hungUp || fresh) return nullptr;
    }
    return nullptr;
}

}  // namespace

XmlDocPtr parseAsBrowsersDo(std::string_view html, std::size_t maxNodes, const BrowserParseLimits& limits) {
    checkWorkCancel();
    // The text of scripts and styles goes aside, unless the tree shows that it changed the parse.
    if (const std::optional<SetAsideText> aside =
            limits.setAsideRawText ? setAsideRawText(html) : std::optional<SetAsideText>()) {
        bool markersAmiss = false;
        XmlDocPtr doc = parseInWorker(aside->markup, maxNodes, limits, &aside->texts, markersAmiss);
        if (doc || !markersAmiss) return doc;
    }
    bool markersAmiss = false;
    return parseInWorker(html, maxNodes, limits, nullptr, markersAmiss);
}

}  // namespace qb::extract::detail

namespace qb::extract {

void startParseWorker() { detail::spawnWorker(); }

}  // namespace qb::extract
