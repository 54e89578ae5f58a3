#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/device.h"

namespace qbtest {

// A CrossPoint reader's HTTP API on 127.0.0.1 and a free port, with an in-memory SD card:
//   GET /api/status, POST /mkdir (name, path), POST /upload?path= (multipart "file"),
//   POST /delete (paths = JSON array), GET /api/files?path=.
// Every connection is answered once and closed. Faults can be switched on at any time.
class FakeReaderHttp {
public:
    struct Request {
        std::string method;
        std::string target;  // path and query as sent
        std::string path;    // without the query
        std::map<std::string, std::string> query;    // decoded
        std::map<std::string, std::string> headers;  // lower-case names
        std::string body;                            // as received (may be partial)
        std::map<std::string, std::string> form;     // decoded form fields
        std::string uploadName;                      // multipart part "file"
        std::string uploadType;
        std::string uploadData;
        bool complete = true;  // false when the body was cut short
    };

    FakeReaderHttp();
    ~FakeReaderHttp();
    FakeReaderHttp(const FakeReaderHttp&) = delete;
    FakeReaderHttp& operator=(const FakeReaderHttp&) = delete;

    void start();
    // Listens on the given IPv4 address and port instead: only inside a test's own network
    // namespace (see netns.h).
    void start(const std::string& address, int port);
    void stop();
    int port() const { return port_; }
    std::string host() const { return address_; }
    // A CrossPoint HTTP profile pointing at this reader.
    qb::DeviceProfile profile(const std::string& targetFolder = "/Books/Quillbeam/") const;

    // The SD card. Paths are absolute ("/Books/a.epub"); "/" always exists.
    void addFolder(const std::string& path);
    void addFile(const std::string& path, std::string data);
    std::optional<std::string> file(const std::string& path) const;
    bool hasFolder(const std::string& path) const;

    // Requests in the order they arrived ("POST /mkdir" style lines, or the full records).
    std::vector<Request> requests() const;
    std::vector<std::string> requestLines() const;
    void clearRequests();

    // Faults.
    void setStatusReply(int status, std::string body);
    // A fixed reply for one method and path (without query), instead of the API's own.
    // Extra header lines ("Name: value") are added; a Content-Length among them replaces
    // the real one.
    void overrideRoute(const std::string& method, const std::string& path, int status, std::string body,
                       std::vector<std::string> headers = {});
    void clearOverrides();
    // Reset the connection once this many body bytes of an upload have arrived.
    void dropUploadsAfter(std::optional<std::size_t> bytes);
    // Stop reading upload bodies: the connection hangs until releaseStall() or stop().
    void stallUploads(bool on);
    void releaseStall();
    // Uploads held by the stall right now (their headers have arrived).
    int stalledUploads() const;
    // The file list reports sizes off by this many bytes.
    void setListedSizeDelta(int64_t delta);
    // Status of /delete regardless of what it would do (0: normal behaviour).
    void setDeleteStatus(int status);
    // Uploads of existing names are refused with 400 "File already exists" (the reader's
    // behaviour); when off, they overwrite.
    void setRefuseExisting(bool on);

private:
    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::vector<std::string> headers;
    };
    void acceptLoop();
    void serve(int fd);
    Reply route(Request& request);
    bool waitReadable(int fd, int timeoutMs) const;

    mutable std::mutex mutex_;
    std::condition_variable stallCv_;
    std::map<std::string, std::string> files_;  // path -> data
    std::set<std::string> folders_{"/"};
    std::vector<Request> requests_;
    std::map<std::string, Reply> overrides_;
    std::pair<int, std::string> status_{200, R"({"version":"1.2.0","ip":"127.0.0.1","mode":"STA","rssi":-48,"freeHeap":151000,"uptime":321})"};
    std::optional<std::size_t> dropAfter_;
    bool stall_ = false;
    int stalledNow_ = 0;
    uint64_t stallGeneration_ = 0;
    int64_t sizeDelta_ = 0;
    int deleteStatus_ = 0;
    bool refuseExisting_ = true;

    std::atomic<bool> stopping_{false};
    int listenFd_ = -1;
    std::string address_ = "127.0.0.1";
    int port_ = 0;
    std::thread acceptThread_;
    std::vector<std::thread> workers_;
};

}  // namespace qbtest
