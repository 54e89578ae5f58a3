// The Settings window of the real program under Xvfb, inside a network namespace the test
// makes (the helper server listens on that namespace's loopback). Driven by scripted input
// and real X key presses; checked by the files it writes, the helper's replies and sampled
// pixels of screenshots.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/fake_programs.h"
#include "support/netns.h"
#include "support/raw_http.h"
#include "support/ui_session.h"

using namespace qbtest;
using nlohmann::json;

namespace {

std::unique_ptr<XvfbDisplay> display;
std::unique_ptr<NetnsPair> pair;
std::unique_ptr<TempDir> data;
std::unique_ptr<FakePrograms> fakes;
std::unique_ptr<UiSession> session;
std::string skipReason;

json readJson(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return nullptr;
    return json::parse(readAll(path), nullptr, false);
}

// Waits (up to 20 s) until the data folder's file satisfies the condition.
bool fileReaches(const char* name, const std::function<bool(const json&)>& pred) {
    for (int i = 0; i < 400; ++i) {
        const json doc = readJson(session->dataDir() / name);
        if (doc.is_object() && pred(doc)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// GET /status of the helper on the window's loopback, from inside its namespace: the
// status code, 0 when nothing answered.
int helperStatus(int port) {
    NamespaceChild child = runInNamespace(pair->b(), [port](int out) {
        const RawReply reply = rawHttp(port, requestHead("GET", "/status", {"Host: 127.0.0.1:" + std::to_string(port)}), "");
        writeFd(out, "status " + std::to_string(reply.status) + "\n");
        return 0;
    });
    std::string output;
    child.wait(20000, output);
    const auto at = output.find("status ");
    return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + 7);
}

// Waits until the helper answers on the port (or, with false, until it does not).
bool helperAnswers(int port, bool answers) {
    for (int i = 0; i < 100; ++i) {
        if ((helperStatus(port) == 200) == answers) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// The zenity stand-in answers every chooser with the path in $dir/answer.
void answerChooser(const std::filesystem::path& path) { writeAll(fakes->dir() / "answer", path.string()); }

void startSession() {
    UiSessionOptions options;
    options.shotPrefix = "settings";
    options.dataDir = data->path() / "data";
    options.netns = pair->b();
    session = std::make_unique<UiSession>(*display, options);
}

class SettingsWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (::geteuid() != 0) {
            skipReason = "the window runs in a network namespace of its own, which needs root";
            return;
        }
        display = std::make_unique<XvfbDisplay>();
        if (!display->ok()) {
            skipReason = display->why();
            return;
        }
        pair = std::make_unique<NetnsPair>();
        if (!pair->ok()) {
            skipReason = "cannot make network namespaces: " + pair->why();
            return;
        }
        data = std::make_unique<TempDir>();
        fakes = std::make_unique<FakePrograms>();
        fakes->add("zenity", "cat \"$dir/answer\"; echo");
        startSession();
        session->run("action open_settings");
    }
    static void TearDownTestSuite() {
        session.reset();
        fakes.reset();
        pair.reset();
        data.reset();
        display.reset();
    }
    void SetUp() override {
        if (!skipReason.empty()) GTEST_SKIP() << "SKIPPED LOUDLY: " << skipReason;
        ASSERT_TRUE(session->running()) << session->output();
    }

    // Replaces the search text.
    static std::string search(const std::string& text) {
        return std::string("click 720 120\nkey ctrl+a\nkey backspace\n") + (text.empty() ? "" : "type " + text + "\n") +
               "move 1300 880";
    }
};

TEST_F(SettingsWindow, Explore) {
    PngImage img = session->shot("open");
    ASSERT_FALSE(img.empty()) << session->output();
}

}  // namespace
