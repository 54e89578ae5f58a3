#include "app/frame/ui_test_driver.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/core/app.h"
#include "app/frame/shortcuts.h"
#include "app/ui/kept_text_box.h"
#include "core/helpers.h"

namespace qb::app {

UiTestDriver::UiTestDriver(std::string scriptPath) : scriptPath_(std::move(scriptPath)) {}

void UiTestDriver::feed(ImGuiIO& io, const UiTestEvent& e) {
    if (e.isKey && e.key == kUiTestNoKey) {
        queueTypedText(io, e.text);
    } else if (e.isKey) {
        ownsKeys_ = true;
        if (e.ctrl) ctrlDown_ = e.down;
        if (e.down)
            keysDown_.insert(e.key);
        else
            keysDown_.erase(e.key);
    } else {
        ownsPointer_ = true;
        pointerX_ = e.x;
        pointerY_ = e.y;
        if (e.button == 0) buttonDown_ = e.down;
    }
}

void UiTestDriver::writeState(ImGuiIO& io) const {
    if (ownsPointer_) {
        io.MousePos = ImVec2(pointerX_, pointerY_);
        io.MouseDown[0] = buttonDown_;
    }
    if (ownsKeys_) {
        for (int key = 0; key < ImGuiKey_COUNT; ++key) {
            const int index = io.KeyMap[key];
            if (index >= 0 && index < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[index] = keysDown_.count(key) > 0;
        }
        io.KeyCtrl = ctrlDown_;
    }
}

bool UiTestDriver::frame(ImGuiIO& io, const Log& log, const RunAction& runAction, bool inputHeld) {
    if (!enabled()) return false;
    texts_.clear();
    if (!queue_.empty() && inputHeld) {
        writeState(io);
        return true;
    }
    if (!queue_.empty()) {
        // Scripted input runs on a steady clock: a slow frame must not split a double click.
        io.DeltaTime = std::min(io.DeltaTime, 1.0f / 60.0f);
        feed(io, queue_.front());
        queue_.pop_front();
        writeState(io);
        return true;
    }
    writeState(io);
    if (!shotPath_.empty() || !textsPath_.empty()) return true;

    bool ok = false;
    const std::string script = readFile(scriptPath_, &ok);
    if (!ok) return false;
    std::remove(scriptPath_.c_str());
    for (UiScriptLine& line : parseUiScript(script)) {
        queue_.insert(queue_.end(), line.events.begin(), line.events.end());
        if (!line.action.empty()) runAction(line.action);
        if (line.shot) shotPath_ = *line.shot;
        if (line.texts) textsPath_ = *line.texts;
        log("UI test: " + line.text);
    }
    return true;
}

std::optional<std::string> UiTestDriver::takeDueShot(int width, int height) {
    if (shotPath_.empty() || !queue_.empty() || width <= 0 || height <= 0) return std::nullopt;
    std::string path;
    path.swap(shotPath_);
    return path;
}

void UiTestDriver::noteText(DrawnText text) {
    if (wantsTexts()) texts_.push_back(std::move(text));
}

bool UiTestDriver::writeDueTexts() {
    if (textsPath_.empty() || !queue_.empty()) return false;
    std::string path;
    path.swap(textsPath_);
    return writeFileAtomic(path, drawnTextsJson(texts_));
}

namespace {

void appendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

bool writeFramePng(const std::string& path, int width, int height, std::vector<std::uint8_t> pixels) {
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    if (width <= 0 || height <= 0 || pixels.size() < stride * static_cast<std::size_t>(height)) return false;
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    // OpenGL's rows run bottom-up; the last row written is the top of the image.
    const std::uint8_t* top = pixels.data() + stride * static_cast<std::size_t>(height - 1);
    std::string png;
    if (!stbi_write_png_to_func(appendBytes, &png, width, height, 4, top, -static_cast<int>(stride))) return false;
    return writeFileAtomic(path, png);
}

namespace {

UiTestDriver& processDriver() {
    // QB_UI_TEST is read once, on first use; a later change of the environment has no effect.
    static UiTestDriver driver([] {
        const char* path = std::getenv("QB_UI_TEST");
        return std::string(path ? path : "");
    }());
    return driver;
}

}  // namespace

bool uiTestDriver(App& app, bool inputHeld) {
    return processDriver().frame(
        ImGui::GetIO(), [&](const std::string& line) { app.log(line); },
        [&](const std::string& name) {
            const int action = keyActionByName(name);
            if (action < 0) return;
            bool quit = false;
            runAction(app, action, quit);
            // A scripted quit ends the program as the quit shortcut does.
            if (quit) {
                SDL_Event event{};
                event.type = SDL_QUIT;
                SDL_PushEvent(&event);
            }
        },
        inputHeld);
}

void captureFrame(int width, int height) {
    UiTestDriver& driver = processDriver();
    // Before the shot: a test that waits for the shot finds the texts in place.
    driver.writeDueTexts();
    const std::optional<std::string> path = driver.takeDueShot(width, height);
    if (!path) return;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    writeFramePng(*path, width, height, std::move(pixels));  // a shot that cannot be written is dropped
}

bool uiTestShotPending() { return processDriver().shotPending(); }

bool drawnTextsWanted() { return processDriver().wantsTexts(); }

void noteDrawnText(DrawnText text) { processDriver().noteText(std::move(text)); }

void uiTestNoteEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        processDriver().noteRealMouse();
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        processDriver().noteRealKeys();
        break;
    default:
        break;
    }
}

}  // namespace qb::app
