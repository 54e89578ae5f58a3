// Sends a book of 20 MiB and of 80 MiB over each network transport to a server on loopback
// and sets the throughput against a reference client sending the same file to the same
// server: curl for CrossPoint HTTP and WebDAV, a plain blocking Beast client for the
// WebSocket upload (Debian's curl speaks no WebSocket). Also reports how far the process's
// peak memory rises during the sends above what it held before (the book itself): it must
// not grow with the size of the book.
//
// Counters: MiB/s (the transport, whole send), ref_MiB/s (the reference client), vs_ref (their
// ratio; the target is at least 0.8) and peak_extra_MiB (about the same for 20 and 80 MiB).
//
// The fake readers run in child processes forked before any thread starts, so neither
// their memory nor their threads count for the sender; rclone serves WebDAV from tmpfs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/helpers.h"
#include "core/settings.h"
#include "net/crosspoint_ws_transport.h"
#include "net/transport_registry.h"
#include "support/fake_reader_http.h"
#include "support/fake_ws_reader.h"
#include "support/process_memory.h"
#include "support/temp_dir.h"
#include "support/webdav_server.h"

extern char** environ;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr const char* kFolder = "/Bench/";
constexpr const char* kFileName = "book.epub";
constexpr const char* kMime = "application/epub+zip";

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A server in a forked child that lives until its lifeline pipe closes; run() gets the
// write end of a pipe for its port and a function that waits for the lifeline to close.
class ChildServer {
public:
    using Body = std::function<void(int portFd, const std::function<bool(int ms)>& lifelineOpen)>;

    ChildServer(const Body& body, const std::vector<int>& closeInChild) {
        int life[2];
        int port[2];
        if (::pipe2(life, O_CLOEXEC) != 0 || ::pipe2(port, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            for (int fd : closeInChild) ::close(fd);
            ::close(life[1]);
            ::close(port[0]);
            const auto open = [fd = life[0]](int ms) {
                pollfd p{fd, POLLIN, 0};
                const int n = ::poll(&p, 1, ms);  // readable means the parent closed its end
                return n == 0 || (n < 0 && errno == EINTR);
            };
            try {
                body(port[1], open);
            } catch (...) {
            }
            ::_exit(0);
        }
        ::close(life[0]);
        ::close(port[1]);
        lifeline_ = life[1];
        int value = 0;
        if (::read(port[0], &value, sizeof value) != static_cast<ssize_t>(sizeof value)) value = 0;
        ::close(port[0]);
        if (value <= 0) throw std::runtime_error("the fake reader did not start");
        port_ = value;
    }
    ~ChildServer() {
        ::close(lifeline_);
        ::waitpid(pid_, nullptr, 0);
    }
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;

    int port() const { return port_; }
    int lifeline() const { return lifeline_; }

private:
    pid_t pid_ = -1;
    int lifeline_ = -1;
    int port_ = 0;
};

void writePort(int fd, int port) { (void)!::write(fd, &port, sizeof port); }

// The three loopback servers, started on first use (before any thread of this process).
struct Servers {
    std::unique_ptr<ChildServer> http;
    std::unique_ptr<ChildServer> ws;
    std::unique_ptr<qbtest::ScopedEnv> tmp;  // WebDAV files and curl's copy live in tmpfs
    std::unique_ptr<qbtest::TempDir> davRoot;
    std::unique_ptr<qbtest::TempDir> scratch;
    std::unique_ptr<qbtest::WebDavServer> dav;

    Servers() {
        http = std::make_unique<ChildServer>(
            [](int portFd, const std::function<bool(int)>& open) {
                qbtest::FakeReaderHttp reader;
                reader.start();
                reader.setRefuseExisting(false);  // each run replaces the book, like WebDAV
                writePort(portFd, reader.port());
                while (open(200)) reader.clearRequests();  // the fake keeps every request
                reader.stop();
            },
            std::vector<int>{});
        ws = std::make_unique<ChildServer>(
            [](int portFd, const std::function<bool(int)>& open) {
                qbtest::FakeWsReader::Options options;
                options.keepData = false;
                qbtest::FakeWsReader reader(qbtest::FakeWsReader::standard(), options);
                writePort(portFd, reader.port());
                while (open(200)) {
                }
                reader.stop();
            },
            std::vector<int>{http->lifeline()});
        if (::access("/dev/shm", W_OK) == 0) tmp = std::make_unique<qbtest::ScopedEnv>("TMPDIR", "/dev/shm");
        davRoot = std::make_unique<qbtest::TempDir>();
        scratch = std::make_unique<qbtest::TempDir>();
        if (qbtest::WebDavServer::available()) dav = std::make_unique<qbtest::WebDavServer>(davRoot->str());
        qb::net::detail::setWsUploadPort(ws->port());
    }
};

Servers& servers() {
    static Servers s;
    return s;
}

// The book of mib MiB (not compressible, like an EPUB), and a copy on disk for curl.
const qb::OutputFile& book(int mib) {
    static std::map<int, qb::OutputFile> books;
    auto it = books.find(mib);
    if (it != books.end()) return it->second;
    qb::OutputFile file;
    file.fileName = kFileName;
    file.mimeType = kMime;
    file.data.resize(static_cast<std::size_t>(mib) << 20);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (char& c : file.data) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x);
    }
    qbtest::writeAll(*servers().scratch / (std::to_string(mib) + ".epub"), file.data);
    return books.emplace(mib, std::move(file)).first->second;
}

std::string bookPath(int mib) { return (*servers().scratch / (std::to_string(mib) + ".epub")).string(); }

// Runs curl once; its own time_total for a 2xx answer, else a negative number.
double curlSeconds(std::vector<std::string> args) {
    args.insert(args.begin(), {"curl", "-s", "-o", "/dev/null", "--noproxy", "*", "-H", "Expect:", "-w",
                               "%{http_code} %{time_total}"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while (rc == 0 && (n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    int code = 0;
    double total = -1;
    std::istringstream in(text);
    in >> code >> total;
    return qb::is2xx(code) ? total : -1;
}

// A plain blocking WebSocket client speaking the reader's upload protocol, with the same
// socket and buffer settings as the transport: what the library gives without waits,
// cancellation or progress.
double beastSeconds(int port, const std::string& data) {
    const auto start = Clock::now();
    asio::io_context ioc;
    websocket::stream<tcp::socket> ws(ioc);
    ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    ws.next_layer().set_option(tcp::no_delay(true));
    ws.handshake("127.0.0.1:" + std::to_string(port), "/");
    ws.auto_fragment(false);
    ws.write_buffer_bytes(64 * 1024);  // as the transport does
    ws.text(true);
    ws.write(asio::buffer("START:" + std::string(kFileName) + ":" + std::to_string(data.size()) + ":/Bench"));
    beast::flat_buffer reply;
    ws.read(reply);
    if (beast::buffers_to_string(reply.data()) != "READY") return -1;
    ws.binary(true);
    for (std::size_t sent = 0; sent < data.size(); sent += 16384)
        ws.write(asio::buffer(data.data() + sent, std::min<std::size_t>(16384, data.size() - sent)));
    for (;;) {
        reply.clear();
        ws.read(reply);
        if (ws.got_text() && beast::buffers_to_string(reply.data()) == "DONE") break;
    }
    ws.close(websocket::close_reason{});
    return seconds(Clock::now() - start);
}

struct Target {
    qb::DeviceProfile profile;
    std::string reference;                                 // what the reference client is
    std::function<double(int mib)> referenceSeconds;       // one reference run
};

Target targetFor(int method) {
    Servers& s = servers();
    Target t;
    t.profile.method = static_cast<qb::TransportMethod>(method);
    t.profile.host = "127.0.0.1";
    t.profile.targetFolder = kFolder;
    if (method == 1) {
        t.profile.port = s.http->port();
        t.reference = "curl -F multipart POST /upload";
        const int port = t.profile.port;
        t.referenceSeconds = [port](int mib) {
            return curlSeconds({"-F", "file=@" + bookPath(mib) + ";filename=" + kFileName + ";type=" + kMime,
                                "http://127.0.0.1:" + std::to_string(port) + "/upload?path=%2FBench"});
        };
    } else if (method == 0) {
        t.profile.port = s.dav ? s.dav->port() : 0;
        t.reference = "curl -T PUT";
        const int port = t.profile.port;
        t.referenceSeconds = [port](int mib) {
            return curlSeconds({"-H", std::string("Content-Type: ") + kMime, "-T", bookPath(mib),
                                "http://127.0.0.1:" + std::to_string(port) + kFolder + kFileName});
        };
    } else {
        t.profile.port = 80;  // the status port; the upload goes to the WebSocket port
        t.reference = "blocking Beast client (curl has no WebSocket here)";
        const int port = s.ws->port();
        t.referenceSeconds = [port](int mib) { return beastSeconds(port, book(mib).data); };
    }
    return t;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One send per iteration, each followed by one run of the reference client (not timed), so
// that a busy machine slows both alike; throughputs are taken from the median runs.
void BM_Send(benchmark::State& state, int method) {
    const int mib = static_cast<int>(state.range(0));
    if (method == 0 && !servers().dav) {
        state.SkipWithError("rclone is not installed");
        return;
    }
    const Target target = targetFor(method);
    const qb::OutputFile& file = book(mib);
    qb::Transport& transport = qb::net::transportFor(method);

    // A first send makes the folders and warms the caches outside the measurement.
    const auto warm = transport.send(target.profile, file, {}, nullptr);
    if (!warm.ok) {
        state.SkipWithError(("send failed: " + warm.error->message).c_str());
        return;
    }

    uint64_t reports = 0;
    const qb::ProgressCallback progress = [&reports](const qb::TransferProgress&) { ++reports; };
    std::vector<double> ours;
    std::vector<double> reference;
    long extraKib = -1;
    for (auto _ : state) {
        const long before = qbtest::statusKib("VmRSS");
        const bool peakKnown = qbtest::resetPeak();
        const auto start = Clock::now();
        const auto result = transport.send(target.profile, file, progress, nullptr);
        ours.push_back(seconds(Clock::now() - start));
        const long peak = qbtest::statusKib("VmHWM");
        if (!result.ok) {
            state.SkipWithError(("send failed: " + result.error->message).c_str());
            return;
        }
        if (peakKnown && before > 0 && peak > 0) extraKib = std::max(extraKib, peak - before);

        state.PauseTiming();
        const double s = target.referenceSeconds(mib);
        state.ResumeTiming();
        if (s <= 0) {
            state.SkipWithError("the reference client failed");
            return;
        }
        reference.push_back(s);
    }

    const double bytes = static_cast<double>(file.data.size());
    const double oursRate = bytes / median(ours);
    const double referenceRate = bytes / median(reference);
    state.SetBytesProcessed(static_cast<int64_t>(file.data.size()) * static_cast<int64_t>(state.iterations()));
    state.counters["MiB/s"] = oursRate / (1 << 20);
    state.counters["ref_MiB/s"] = referenceRate / (1 << 20);
    state.counters["vs_ref"] = oursRate / referenceRate;
    if (extraKib >= 0) state.counters["peak_extra_MiB"] = static_cast<double>(extraKib) / 1024.0;
    state.counters["reports"] = static_cast<double>(reports) / static_cast<double>(state.iterations());
    state.SetLabel("ref: " + target.reference);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(20)->Arg(80)->Iterations(11)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_Send, crosspoint_http, 1)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Send, webdav, 0)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Send, crosspoint_ws, 2)->Apply(sizes);

}  // namespace
