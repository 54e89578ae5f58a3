/*
 * Runs rclone as a child process that serves a folder over WebDAV and ties its life to the object.
 * The constructor picks a port, spawns the server and polls until the port answers, starting over
 * with a newly picked port when the child ends or stays mute. Only a child whose port answered is
 * stored in pid_, so the destructor has just that one to stop and reap.
 */
#include "support/webdav_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/http_server.h"

extern char** environ;

namespace qbtest {

namespace {

const char* const kRclone = "/usr/bin/rclone";

bool stillRunning(pid_t pid) {
    int status = 0;
    // With WNOHANG, waitpid gives 0 only while the child lives; once it has ended, this call also
    // reaps it.
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

}  // namespace

bool WebDavServer::available() { return ::access(kRclone, X_OK) == 0; }

WebDavServer::WebDavServer(const std::string& folder, const Options& options) {
    // Up to three tries of 15 seconds each, so a server that never answers costs about 45 seconds
    // before the throw.
    for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
        port_ = closedLoopbackPort();
        std::vector<std::string> args = {kRclone, "serve", "webdav", folder, "--addr",
                                         "127.0.0.1:" + std::to_string(port_), "--config", "/dev/null"};
        if (!options.user.empty()) {
            args.insert(args.end(), {"--user", options.user, "--pass", options.pass});
        }
        if (options.readOnly) args.push_back("--read-only");
        std::vector<char*> argv;
        // argv points into the strings of args, so args must be complete before this loop and
        // outlive the spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, kRclone, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // A failed spawn is not retried, since another port would not help.
        if (rc != 0) throw std::runtime_error("cannot start rclone");

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (loopbackPortAnswers(port_)) {
                // Setting pid_ also ends the outer loop.
                pid_ = pid;
                break;
            }
            if (!stillRunning(pid)) break;  // e.g. the port was taken meanwhile
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (pid_ < 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    if (pid_ < 0) throw std::runtime_error("rclone serve webdav did not start");
}

WebDavServer::~WebDavServer() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    // SIGTERM gets three seconds to work; after that SIGKILL makes the blocking waitpid sure to
    // return.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace qbtest
