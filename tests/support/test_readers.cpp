/*
 * Gives tests one interface over four ways of sending a file: each class stands up its receiving
 * end, describes it as a device profile and looks up what arrived by its path on the reader. The
 * HTTP and WebSocket kinds ask their fakes for the bytes, while the WebDAV and folder kinds read a
 * temporary folder on disk. makeTestReader picks the class by a kind name, and testReaderKinds
 * lists those names for tests that loop over them.
 */
#include "support/test_readers.h"

#include <filesystem>

#include "net/crosspoint_ws_transport.h"
#include "support/fake_reader_http.h"
#include "support/fake_ws_reader.h"
#include "support/temp_dir.h"
#include "support/webdav_server.h"

namespace qbtest {

namespace {

// The leading slash is cut off because joining an absolute path would replace the root instead of
// extending it. An empty path makes substr throw.
std::optional<std::string> fileIn(const TempDir& root, const std::string& path) {
    const std::filesystem::path file = root.path() / path.substr(1);
    if (!std::filesystem::is_regular_file(file)) return std::nullopt;
    return readAll(file);
}

class HttpReader : public TestReader {
public:
    HttpReader() { reader_.start(); }
    qb::DeviceProfile profile() const override { return reader_.profile(); }
    std::optional<std::string> received(const std::string& path) const override { return reader_.file(path); }

private:
    FakeReaderHttp reader_;
};

class WsReader : public TestReader {
public:
    // The profile names port 81 while the fake listens on a port of its own, so the transport is
    // redirected through a setting of the whole process. The destructor puts 81 back; two of these
    // alive at once would overwrite each other's port.
    WsReader() : reader_(FakeWsReader::standard()) { qb::net::detail::setWsUploadPort(reader_.port()); }
    ~WsReader() override { qb::net::detail::setWsUploadPort(81); }
    qb::DeviceProfile profile() const override {
        qb::DeviceProfile p;
        p.name = "WebSocket reader";
        p.host = "127.0.0.1";
        p.port = 81;
        p.method = qb::TransportMethod::crosspointWs;
        return p;
    }
    // Finds the upload by its opening text message, which starts with START, the file name and a
    // colon, and has the folder after its last colon. "/Books/Quillbeam/a.epub" gives the start
    // "START:a.epub:" and the folder "/Books/Quillbeam"; for "/a.epub" the folder stays "/"
    // instead of becoming empty. The first log that matches wins.
    std::optional<std::string> received(const std::string& path) const override {
        const auto slash = path.rfind('/');
        const std::string folder = path.substr(0, slash == 0 ? 1 : slash);
        const std::string start = "START:" + path.substr(slash + 1) + ":";
        for (const auto& log : reader_.logs()) {
            if (log.texts.empty() || log.texts[0].rfind(start, 0) != 0) continue;
            const std::string& text = log.texts[0];
            if (text.substr(text.rfind(':') + 1) == folder) return log.data;
        }
        return std::nullopt;
    }

private:
    FakeWsReader reader_;
};

class DavReader : public TestReader {
public:
    DavReader() : server_(root_.str()) {}
    qb::DeviceProfile profile() const override {
        qb::DeviceProfile p;
        p.name = "WebDAV reader";
        p.host = server_.host();
        p.port = server_.port();
        p.method = qb::TransportMethod::webdav;
        return p;
    }
    std::optional<std::string> received(const std::string& path) const override { return fileIn(root_, path); }

private:
    // Declared before the server so that the folder exists when the server starts on it and is
    // removed only after the server is gone.
    TempDir root_;
    WebDavServer server_;
};

class FolderReader : public TestReader {
public:
    qb::DeviceProfile profile() const override {
        qb::DeviceProfile p;
        p.name = "Drive";
        p.host = drive_.str();
        p.method = qb::TransportMethod::folder;
        return p;
    }
    std::optional<std::string> received(const std::string& path) const override { return fileIn(drive_, path); }

private:
    TempDir drive_;
};

}  // namespace

std::unique_ptr<TestReader> makeTestReader(const std::string& kind) {
    if (kind == "crosspoint-http") return std::make_unique<HttpReader>();
    if (kind == "crosspoint-ws") return std::make_unique<WsReader>();
    // A null result means that this kind cannot run here, so callers must check for it. A name
    // that matches none of the three falls through to the folder reader.
    if (kind == "webdav") return WebDavServer::available() ? std::make_unique<DavReader>() : nullptr;
    return std::make_unique<FolderReader>();
}

const std::vector<std::string>& testReaderKinds() {
    static const std::vector<std::string> kinds{"crosspoint-http", "crosspoint-ws", "webdav", "folder"};
    return kinds;
}

}  // namespace qbtest
