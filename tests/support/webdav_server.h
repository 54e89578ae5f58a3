#pragma once
#include <sys/types.h>

#include <string>

namespace qbtest {

// A real WebDAV server (rclone serve webdav) over a folder, on 127.0.0.1 and a free port.
// The constructor waits until the server answers; the destructor stops it.
class WebDavServer {
public:
    struct Options {
        std::string user;  // with pass: the server asks for basic authentication
        std::string pass;
        bool readOnly = false;
    };

    WebDavServer(const std::string& folder, const Options& options);
    explicit WebDavServer(const std::string& folder) : WebDavServer(folder, Options{}) {}
    ~WebDavServer();
    WebDavServer(const WebDavServer&) = delete;
    WebDavServer& operator=(const WebDavServer&) = delete;

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1"; }

    // True when rclone is installed.
    static bool available();

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace qbtest
