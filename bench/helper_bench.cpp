// The helper server's stop and its memory while it relays a large upload.
//
// Stop: the time from stop() until the listener thread is joined, with the server idle,
// with idle clients (one that sent a keep-alive request and keeps its socket, one that
// connected and sent nothing), with a send in flight to a reader that stalls the upload,
// and with a discovery in flight. Targets: under 100 ms, under 100 ms, under 1.5 s (both
// in-flight cases). Counter stop_ms is the median, stop_max_ms the slowest run.
//
// Memory: curl (another process) posts a 190 MiB book to POST /send, which relays it to
// rclone's WebDAV server (another process); peak_extra_MiB is how far this process's peak
// resident memory rose above what it held before. The body is held once: about 190 MiB.
//
// Memory of POST /test: curl posts an ordinary request that asks the fake reader for its
// status (body 0) or 1 MiB of "[" (body 1); peak_extra_MiB is the rise of this process's
// peak resident memory over the request. /test takes at most 64 KiB, so the large body is
// refused before it is read: both figures stay near zero.
//
// Compressed bodies to a path that takes none: POST /nowhere with 1 MB and 8 MB of gzip that
// unpack to about 1 GiB and 8 GiB. The helper answers 404 without reading the body:
// peak_extra_MiB (the rise of this process's peak resident memory) stays near zero and
// reply_ms small.
//
// Hostile bodies to POST /send, from clients in this process that make their bytes piece by
// piece: eight chunked bodies whose chunk-size line never ends (sent until 201 MiB), and 4
// or 8 forms of 3.4 million empty fields (about 190 MiB each), plain or gzip-coded. Each is
// refused early: peak_extra_MiB (the rise of this process's peak resident memory over the
// row) stays small, reply_ms is when the last answer came, http_status the first one's.
//
// Field heads of many long lines: one form whose first field's head holds 100 lines of 8 KiB
// (`Content-Disposition: form-data; name="` and `";filename="` 675 times; 815 KB), then eight
// of 400 such lines at once. Each is refused (400) at the bound on a field's head, before any
// pattern is run over those lines: reply_ms (when the last answer came) and cpu_s (this
// process's processor time over the row) stay small, under 3 s each.
//
// Three sends at once, each a form with a book of 150 MiB for the fake reader: two fit in
// what all forms may hold together (400 MiB), so two are relayed (200) and the third is
// answered busy (503) at its start, every round: ok_min and ok_max count the relayed ones.
//
// Eight forms at once, each with a file of 190 MiB: what all forms hold together is bounded
// (400 MiB), so peak_extra_MiB stays near that, not eight times 190 MiB.
//
// A flood of GET /discover: 100 at once, then GET /status; status_ms is how long the status
// took, discover_ms when the last discovery answer came. Discoveries that overlap share one,
// and /status never waits behind them. Only loopback here, as for the stop with a discovery.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/helper_server.h"
#include "support/fake_reader_http.h"
#include "support/gzip_body.h"
#include "support/process_memory.h"
#include "support/program_run.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"
#include "support/webdav_server.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string> kOrigins = {"http://localhost"};

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(benchmark::State& state, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    state.counters["stop_ms"] = ms.empty() ? -1 : ms[ms.size() / 2];
    state.counters["stop_max_ms"] = ms.empty() ? -1 : ms.back();
}

// Times one stop per iteration; before runs after each start and may leave work in flight.
template <typename Before>
void timeStops(benchmark::State& state, Before before) {
    std::vector<double> ms;
    for (auto _ : state) {
        qb::net::HelperServer helper;
        if (!helper.start(0, kOrigins)) {
            state.SkipWithError(helper.lastError().c_str());
            return;
        }
        auto after = before(helper.port());
        const auto start = Clock::now();
        helper.stop();
        const double took = msSince(start);
        state.SetIterationTime(took / 1000);
        ms.push_back(took);
        after();
    }
    report(state, ms);
}

void BM_StopIdle(benchmark::State& state) {
    timeStops(state, [](int) { return [] {}; });
}

// A keep-alive request answered, its socket kept open; and a socket that sent nothing.
void BM_StopWithIdleClients(benchmark::State& state) {
    timeStops(state, [](int port) {
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto keepAlive = std::make_shared<std::thread>([port, release] {
            qbtest::rawHttp(port, "GET /status HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n",
                            [release](std::string_view&) {
                                while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                return false;
                            });
        });
        auto silent = std::make_shared<std::thread>([port, release] {
            qbtest::rawHttp(port, "", [release](std::string_view&) {
                while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return false;
            });
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return [release, keepAlive, silent] {
            release->store(true);
            keepAlive->join();
            silent->join();
        };
    });
}

void BM_StopWithSendInFlight(benchmark::State& state) {
    qbtest::FakeReaderHttp reader;
    reader.start();
    reader.setRefuseExisting(false);
    const std::string boundary = "benchBoundary";
    const std::string body = qbtest::multipartBody(
        boundary, {{"file", std::string(1 << 20, 'b'), "stalled.epub"}, {"host", "127.0.0.1", std::nullopt},
                   {"port", std::to_string(reader.port()), std::nullopt},
                   {"method", "crosspoint-http", std::nullopt}});
    timeStops(state, [&](int port) {
        reader.clearRequests();
        reader.stallUploads(true);
        auto client = std::make_shared<std::thread>([port, &body, &boundary] {
            qbtest::rawHttp(port,
                            qbtest::requestHead("POST", "/send",
                                                {"Host: localhost", "Content-Type: multipart/form-data; boundary=" + boundary,
                                                 "Content-Length: " + std::to_string(body.size())}),
                            body);
        });
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        for (bool seen = false; !seen && Clock::now() < deadline;) {
            for (const auto& line : reader.requestLines()) seen = seen || line.find("/mkdir") != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the upload now hangs
        return [client, &reader] {
            client->join();
            reader.stallUploads(false);
            reader.releaseStall();
        };
    });
}

// Only loopback here: discovery listens for its whole time and finds nothing.
void BM_StopWithDiscoveryInFlight(benchmark::State& state) {
    timeStops(state, [](int port) {
        auto client = std::make_shared<std::thread>(
            [port] { qbtest::rawHttp(port, "GET /discover HTTP/1.1\r\nHost: localhost\r\n\r\n"); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return [client] { client->join(); };
    });
}

// One run of curl (another process) with these arguments, and how far this process's peak
// resident memory rose above what it held before (-1 when unknown).
struct CurlPeak {
    qbtest::ProgramRun run;
    long extraKib = -1;
};

CurlPeak curlWithPeak(const std::vector<std::string>& args) {
    CurlPeak result;
    const long before = qbtest::statusKib("VmRSS");
    const bool peakKnown = qbtest::resetPeak();
    result.run = qbtest::runProgram("curl", args);
    const long peak = qbtest::statusKib("VmHWM");
    if (peakKnown && before > 0 && peak > 0) result.extraKib = peak - before;
    return result;
}

void BM_RelayMemory(benchmark::State& state) {
    if (!qbtest::WebDavServer::available()) {
        state.SkipWithError("rclone is not installed");
        return;
    }
    const auto mib = static_cast<std::size_t>(state.range(0));
    qbtest::TempDir dir;
    qbtest::TempDir davRoot;
    qbtest::WebDavServer dav(davRoot.str());
    // The book is written in pieces, so this process never holds it.
    const std::string bookPath = (dir / "book.epub").string();
    {
        std::ofstream out(bookPath, std::ios::binary);
        std::string piece(1 << 20, '\0');
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (std::size_t i = 0; i < mib; ++i) {
            for (char& c : piece) {
                x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                c = static_cast<char>(x);
            }
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
    }
    qb::net::HelperServer helper;
    if (!helper.start(0, kOrigins)) {
        state.SkipWithError(helper.lastError().c_str());
        return;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(helper.port()) + "/send";
    long extraKib = -1;
    for (auto _ : state) {
        const auto curl = curlWithPeak({"-s", "-f", "--noproxy", "*", "-o", "/dev/null", "-F",
                                        "file=@" + bookPath + ";filename=book.epub", "-F", "host=127.0.0.1", "-F",
                                        "port=" + std::to_string(dav.port()), "-F", "folder=/Relay/", url});
        if (curl.run.code != 0) {
            state.SkipWithError("the relay failed");
            return;
        }
        extraKib = std::max(extraKib, curl.extraKib);
    }
    state.SetBytesProcessed(static_cast<int64_t>(mib << 20) * static_cast<int64_t>(state.iterations()));
    if (extraKib >= 0) state.counters["peak_extra_MiB"] = static_cast<double>(extraKib) / 1024.0;
    state.counters["book_MiB"] = static_cast<double>(mib);
}

void BM_TestMemory(benchmark::State& state) {
    qbtest::FakeReaderHttp reader;
    reader.start();
    qbtest::TempDir dir;
    const std::string bodyPath = (dir / "body.json").string();
    {
        std::ofstream out(bodyPath, std::ios::binary);
        out << (state.range(0) == 0 ? R"({"host":"127.0.0.1","port":)" + std::to_string(reader.port()) + "}"
                                    : std::string(1 << 20, '['));
    }
    qb::net::HelperServer helper;
    if (!helper.start(0, kOrigins)) {
        state.SkipWithError(helper.lastError().c_str());
        return;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(helper.port()) + "/test";
    long extraKib = -1;
    std::string status;
    for (auto _ : state) {
        // No "Expect: 100-continue": the whole body is sent, as a browser sends it.
        const auto curl = curlWithPeak({"-s", "--noproxy", "*", "-o", "/dev/null", "-w", "%{http_code}", "-H",
                                        "Content-Type: application/json", "-H", "Expect:", "--data-binary",
                                        "@" + bodyPath, url});
        if (curl.run.code != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        status = curl.run.out;
        extraKib = std::max(extraKib, curl.extraKib);
    }
    if (extraKib >= 0) state.counters["peak_extra_MiB"] = static_cast<double>(extraKib) / 1024.0;
    state.counters["http_status"] = std::atof(status.c_str());
    state.counters["body_KiB"] = static_cast<double>(std::filesystem::file_size(bodyPath)) / 1024.0;
}

// gzip of zeros, about wireBytes long: one MiB of zeros compressed on its own, repeated;
// unpacked is set to the bytes it unpacks to.
std::string gzipOfZeros(std::size_t wireBytes, uint64_t& unpacked) {
    const std::string zeros(1 << 20, '\0');
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string block(zeros.size(), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(block.data());
    z.avail_out = static_cast<uInt>(block.size());
    deflate(&z, Z_FULL_FLUSH);  // byte-aligned and free of what came before: copies may follow
    block.resize(block.size() - z.avail_out);
    deflateEnd(&z);

    const std::size_t copies = std::max<std::size_t>(wireBytes / block.size(), 1);
    unpacked = static_cast<uint64_t>(copies) << 20;
    std::string out("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
    out.reserve(copies * block.size() + 32);
    const uLong mibCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    uLong crc = 0;
    for (std::size_t i = 0; i < copies; ++i) {
        out += block;
        crc = crc32_combine(crc, mibCrc, static_cast<z_off_t>(zeros.size()));
    }
    out.append("\x03\x00", 2);  // an empty last block
    const uint32_t size = static_cast<uint32_t>(copies << 20);
    for (const uint32_t v : {static_cast<uint32_t>(crc), size})
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

void BM_CompressedBodyToNowhere(benchmark::State& state) {
    uint64_t unpacked = 0;
    const std::string body = gzipOfZeros(static_cast<std::size_t>(state.range(0)) * 1000000, unpacked);
    qb::net::HelperServer helper;
    if (body.empty() || !helper.start(0, kOrigins)) {
        state.SkipWithError("no body or no helper");
        return;
    }
    const std::string head = qbtest::requestHead(
        "POST", "/nowhere",
        {"Host: localhost", "Content-Encoding: gzip", "Content-Length: " + std::to_string(body.size())});
    long extraKib = -1;
    int status = 0;
    std::vector<double> ms;
    for (auto _ : state) {
        const long before = qbtest::statusKib("VmRSS");
        const bool peakKnown = qbtest::resetPeak();
        const auto start = Clock::now();
        status = qbtest::rawHttp(helper.port(), head, body).status;
        ms.push_back(msSince(start));
        const long peak = qbtest::statusKib("VmHWM");
        if (peakKnown && before > 0 && peak > 0) extraKib = std::max(extraKib, peak - before);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["wire_MB"] = static_cast<double>(body.size()) / 1e6;
    state.counters["unpacked_GiB"] = static_cast<double>(unpacked) / (1 << 30);
    state.counters["reply_ms"] = ms.empty() ? -1 : ms.back();
    state.counters["http_status"] = status;
    if (extraKib >= 0) state.counters["peak_extra_MiB"] = static_cast<double>(extraKib) / 1024.0;
}

// Sends one body from each client at once; the peak memory and the answers (see the top).
void hostileBodies(benchmark::State& state, int clients, const std::vector<std::string>& lines,
                   const std::function<std::function<bool(std::string_view&)>()>& makeBody) {
    qb::net::HelperServer helper;
    if (!helper.start(0, kOrigins)) {
        state.SkipWithError(helper.lastError().c_str());
        return;
    }
    std::vector<std::string> all = {"Host: localhost"};
    all.insert(all.end(), lines.begin(), lines.end());
    const std::string head = qbtest::requestHead("POST", "/send", all);
    long extraKib = -1;
    long idleKib = -1;
    int status = 0;
    double lastMs = 0;
    for (auto _ : state) {
        const long before = qbtest::statusKib("VmRSS");
        const bool peakKnown = qbtest::resetPeak();
        const auto start = Clock::now();
        std::vector<int> statuses(static_cast<std::size_t>(clients));
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&, i] { statuses[i] = qbtest::rawHttp(helper.port(), head, makeBody(), 300000).status; });
        for (auto& t : threads) t.join();
        lastMs = msSince(start);
        status = statuses.front();
        const long peak = qbtest::statusKib("VmHWM");
        if (peakKnown && before > 0 && peak > 0) extraKib = std::max(extraKib, peak - before);
        // What stays resident once the workers are done with the bodies.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const long after = qbtest::statusKib("VmRSS");
        if (before > 0 && after > 0) idleKib = std::max(idleKib, after - before);
    }
    if (idleKib >= 0) state.counters["idle_extra_MiB"] = static_cast<double>(idleKib) / 1024.0;
    state.counters["reply_ms"] = lastMs;
    state.counters["http_status"] = status;
    state.counters["clients"] = clients;
    if (extraKib >= 0) state.counters["peak_extra_MiB"] = static_cast<double>(extraKib) / 1024.0;
}

void BM_EndlessChunkLine(benchmark::State& state) {
    hostileBodies(state, static_cast<int>(state.range(0)),
                  {"Content-Type: multipart/form-data; boundary=b", "Transfer-Encoding: chunked"}, [] {
        auto sent = std::make_shared<uint64_t>(0);
        auto ones = std::make_shared<std::string>(65536, '1');
        return [sent, ones](std::string_view& piece) {
            piece = *ones;
            *sent += piece.size();
            return *sent < (201ull << 20);
        };
    });
}

constexpr uint64_t kEmptyFields = 3400000;

void BM_ManyEmptyFields(benchmark::State& state) {
    const bool gzip = state.range(1) != 0;
    const std::string compressed = gzip ? qbtest::gzipPieces(qbtest::emptyFields("b", kEmptyFields)) : std::string();
    const uint64_t size = gzip ? compressed.size() : qbtest::emptyFieldsSize("b", kEmptyFields);
    std::vector<std::string> lines = {"Content-Type: multipart/form-data; boundary=b",
                                      "Content-Length: " + std::to_string(size)};
    if (gzip) lines.push_back("Content-Encoding: gzip");
    hostileBodies(state, static_cast<int>(state.range(0)), lines, [&]() -> std::function<bool(std::string_view&)> {
        if (!gzip) return qbtest::emptyFields("b", kEmptyFields);
        return [&compressed](std::string_view& piece) {
            piece = compressed;
            return false;
        };
    });
    state.counters["form_MiB"] = static_cast<double>(qbtest::emptyFieldsSize("b", kEmptyFields)) / (1 << 20);
}

// Forms whose file part holds 190 MiB and which name no reader: each is read whole, then
// refused; those that would take what all forms hold together past its bound are answered
// busy at their start.
void BM_LargeFormsAtOnce(benchmark::State& state) {
    const std::string opening = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.epub\"\r\n\r\n";
    const std::string closing = "\r\n--b--\r\n";
    const uint64_t fileBytes = 190ull << 20;
    const uint64_t size = opening.size() + fileBytes + closing.size();
    hostileBodies(state, static_cast<int>(state.range(0)),
                  {"Content-Type: multipart/form-data; boundary=b", "Content-Length: " + std::to_string(size)},
                  [&]() -> std::function<bool(std::string_view&)> {
                      auto step = std::make_shared<uint64_t>(0);
                      auto filler = std::make_shared<std::string>(1 << 16, 'x');
                      return [&, step, filler](std::string_view& piece) {
                          if (*step == 0) {
                              piece = opening;
                          } else if (*step <= fileBytes / filler->size()) {
                              piece = *filler;
                          } else {
                              piece = closing;
                              return false;
                          }
                          ++*step;
                          return true;
                      };
                  });
}

void BM_SendsThatFitAtOnce(benchmark::State& state) {
    qbtest::FakeReaderHttp reader;
    reader.start();
    reader.setRefuseExisting(false);
    qb::net::HelperServer helper;
    if (!helper.start(0, kOrigins)) {
        state.SkipWithError(helper.lastError().c_str());
        return;
    }
    const uint64_t fileBytes = 150ull << 20;
    const std::string opening = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.epub\"\r\n\r\n";
    const std::string closing = "\r\n--b\r\nContent-Disposition: form-data; name=\"host\"\r\n\r\n127.0.0.1\r\n--b\r\n"
                                "Content-Disposition: form-data; name=\"port\"\r\n\r\n" +
                                std::to_string(reader.port()) +
                                "\r\n--b\r\nContent-Disposition: form-data; name=\"method\"\r\n\r\ncrosspoint-http\r\n--b--\r\n";
    const std::string head = qbtest::requestHead(
        "POST", "/send",
        {"Host: localhost", "Content-Type: multipart/form-data; boundary=b",
         "Content-Length: " + std::to_string(opening.size() + fileBytes + closing.size())});
    const std::string filler(1 << 16, 'x');
    int okMin = 3;
    int okMax = 0;
    double lastMs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::vector<int> statuses(3);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < statuses.size(); ++i)
            threads.emplace_back([&, i] {
                uint64_t step = 0;
                statuses[i] = qbtest::rawHttp(
                                  helper.port(), head,
                                  [&](std::string_view& piece) {
                                      if (step == 0) {
                                          piece = opening;
                                      } else if (step <= fileBytes / filler.size()) {
                                          piece = filler;
                                      } else {
                                          piece = closing;
                                          return false;
                                      }
                                      ++step;
                                      return true;
                                  },
                                  300000)
                                  .status;
            });
        for (auto& t : threads) t.join();
        lastMs = msSince(start);
        const int ok = static_cast<int>(std::count(statuses.begin(), statuses.end(), 200));
        okMin = std::min(okMin, ok);
        okMax = std::max(okMax, ok);
        if (ok + std::count(statuses.begin(), statuses.end(), 503) != 3) state.SkipWithError("a send ended otherwise");
        reader.clearRequests();
    }
    state.counters["ok_min"] = okMin;
    state.counters["ok_max"] = okMax;
    state.counters["reply_ms"] = lastMs;
}

double processSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_LongFieldHeads(benchmark::State& state) {
    const auto lines = static_cast<int>(state.range(0));
    const auto clients = static_cast<int>(state.range(1));
    std::string line = "Content-Disposition: form-data; name=\"";
    for (int i = 0; i < 675; ++i) line += "\";filename=\"";
    line += "\r\n";
    std::string body = "--b\r\n";
    for (int i = 0; i < lines; ++i) body += line;
    body += "\r\nx\r\n--b--\r\n";
    const std::string head = qbtest::requestHead(
        "POST", "/send",
        {"Host: localhost", "Content-Type: multipart/form-data; boundary=b", "Content-Length: " + std::to_string(body.size())});
    qb::net::HelperServer helper;
    if (!helper.start(0, kOrigins)) {
        state.SkipWithError(helper.lastError().c_str());
        return;
    }
    double lastMs = 0;
    double cpu = 0;
    int status = 0;
    for (auto _ : state) {
        const double cpuBefore = processSeconds();
        const auto start = Clock::now();
        std::vector<int> statuses(static_cast<std::size_t>(clients));
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&, i] { statuses[i] = qbtest::rawHttp(helper.port(), head, body).status; });
        for (auto& t : threads) t.join();
        lastMs = msSince(start);
        cpu = processSeconds() - cpuBefore;
        status = *std::max_element(statuses.begin(), statuses.end());
    }
    state.counters["reply_ms"] = lastMs;
    state.counters["cpu_s"] = cpu;
    state.counters["http_status"] = status;
    state.counters["body_KB"] = static_cast<double>(body.size()) / 1e3;
}

void BM_StatusDuringDiscoverFlood(benchmark::State& state) {
    qb::net::HelperServer helper;
    if (!helper.start(0, kOrigins)) {
        state.SkipWithError(helper.lastError().c_str());
        return;
    }
    const int port = helper.port();
    double statusMs = 0;
    double discoverMs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::vector<std::thread> flood;
        for (int i = 0; i < 100; ++i)
            flood.emplace_back([port] { qbtest::rawHttp(port, qbtest::requestHead("GET", "/discover", {"Host: localhost"})); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto asked = Clock::now();
        qbtest::rawHttp(port, qbtest::requestHead("GET", "/status", {"Host: localhost"}));
        statusMs = msSince(asked);
        for (auto& t : flood) t.join();
        discoverMs = msSince(start);
    }
    state.counters["status_ms"] = statusMs;
    state.counters["discover_ms"] = discoverMs;
}

BENCHMARK(BM_StopIdle)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopWithIdleClients)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopWithSendInFlight)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopWithDiscoveryInFlight)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayMemory)->Arg(190)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressedBodyToNowhere)->ArgName("MB")->Arg(1)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TestMemory)->ArgName("body")->Arg(0)->Arg(1)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndlessChunkLine)->ArgName("clients")->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyEmptyFields)
    ->ArgNames({"clients", "gzip"})
    ->Args({4, 0})
    ->Args({8, 0})
    ->Args({4, 1})
    ->Args({8, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeFormsAtOnce)->ArgName("clients")->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongFieldHeads)
    ->ArgNames({"lines", "clients"})
    ->Args({100, 1})
    ->Args({400, 8})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendsThatFitAtOnce)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusDuringDiscoverFlood)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
