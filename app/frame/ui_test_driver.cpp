/*
 * Replays scripts of user input into ImGui and writes what they ask for: drawn texts, a mark file
 * and a PNG of the window. Each frame begins in frame(), which feeds one event or looks for a new
 * script; drawing then notes its texts, uiTestFrameDrawn writes texts and mark, and captureFrame
 * takes the shot. These outputs wait until the event queue is empty, and the next script waits for
 * them. The free functions at the end share one driver for the whole process.
 */
#include "app/frame/ui_test_driver.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/core/app.h"
#include "app/frame/shortcuts.h"
#include "app/ui/kept_text_box.h"
#include "core/helpers.h"

namespace qb::app {

UiTestDriver::UiTestDriver(std::string scriptPath)
    : scriptPath_(scriptPath.rfind('/', 0) == 0 ? std::move(scriptPath) : std::string()) {}

// Changes only the driver's own picture of the devices; writeState carries it to ImGui. Typed text
// is the exception: it goes straight to ImGui's side and does not take over the keyboard.
void UiTestDriver::feed(ImGuiIO& io, const UiTestEvent& e) {
    if (e.isKey && e.key == kUiTestNoKey) {
        queueTypedText(io, e.text);
    } else if (e.isKey) {
        ownsKeys_ = true;
        // The release of a Ctrl key event also lets go of Ctrl, so "ctrl+a" leaves nothing held.
        if (e.ctrl) ctrlDown_ = e.down;
        if (e.down)
            keysDown_.insert(e.key);
        else
            keysDown_.erase(e.key);
    } else {
        ownsPointer_ = true;
        pointerX_ = e.x;
        pointerY_ = e.y;
        // A plain move leaves the button as it was, which keeps it held through a drag.
        if (e.button == 0) buttonDown_ = e.down;
    }
}

// Needed in every frame, not just when an event is fed, because the backend fills in the real
// devices' state anew.
void UiTestDriver::writeState(ImGuiIO& io) const {
    if (ownsPointer_) {
        io.MousePos = ImVec2(pointerX_, pointerY_);
        io.MouseDown[0] = buttonDown_;
    }
    if (ownsKeys_) {
        // Every mapped key is written, released ones too, so a real key cannot mix with the
        // script's. Keys without a place in KeysDown are passed over, and kUiTestCtrlOnly, being
        // negative, never matches here.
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
    // The held event stays queued, but the state already reached is written again so that a
    // pressed button or key stays down.
    if (!queue_.empty() && inputHeld) {
        writeState(io);
        return true;
    }
    if (!queue_.empty()) {
        // Scripted input runs on a steady clock: a slow frame must not split a double click.
        io.DeltaTime = std::min(io.DeltaTime, 1.0f / 60.0f);
        // Fed before writeState, so the event counts in this very frame. If it was the last one,
        // the outputs become due once this frame is drawn.
        feed(io, queue_.front());
        queue_.pop_front();
        writeState(io);
        return true;
    }
    writeState(io);
    // Until the pending files are taken no new script is read, as it would replace their paths;
    // true keeps frames coming.
    if (!shotPath_.empty() || !textsPath_.empty() || !markPath_.empty()) return true;

    bool ok = false;
    const std::string script = readFile(scriptPath_, &ok);
    if (!ok) return false;
    // Removed before the replay, so the same script is not read twice and a new one can be put at
    // this path meanwhile.
    std::remove(scriptPath_.c_str());
    for (UiScriptLine& line : parseUiScript(script)) {
        // Events only queue up here, while actions run at once: an action runs before the input of
        // the lines above it. Of several shot, texts or mark lines the last path counts.
        queue_.insert(queue_.end(), line.events.begin(), line.events.end());
        if (!line.action.empty()) runAction(line.action);
        if (line.shot) shotPath_ = *line.shot;
        if (line.texts) textsPath_ = *line.texts;
        if (line.mark) markPath_ = *line.mark;
        log("UI test: " + line.text);
    }
    return true;
}

std::optional<std::string> UiTestDriver::takeDueShot(int width, int height) {
    if (shotPath_.empty() || !queue_.empty() || width <= 0 || height <= 0) return std::nullopt;
    std::string path;
    // The swap empties shotPath_, so each shot is taken once; with a window of no size it stays
    // pending instead.
    path.swap(shotPath_);
    return path;
}

void UiTestDriver::noteText(DrawnText text) {
    if (wantsTexts()) texts_.push_back(std::move(text));
}

bool UiTestDriver::writeDueTexts() {
    if (textsPath_.empty() || !queue_.empty()) return false;
    std::string path;
    // Cleared before writing, so a failed write is not tried again and cannot hold up the next
    // script.
    path.swap(textsPath_);
    return writeFileAtomic(path, drawnTextsJson(texts_));
}

bool UiTestDriver::writeDueMark() {
    // The mark waits for the texts file but not for a pending shot.
    if (markPath_.empty() || !queue_.empty() || !textsPath_.empty()) return false;
    std::string path;
    path.swap(markPath_);
    return writeFileAtomic(path, "");
}

namespace {

// Highest byte first, as PNG wants it: 800 (0x320) becomes 00 00 03 20.
void putBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The length counts the data alone, while the checksum covers type and data; hence start lies
// after the length.
void putChunk(std::string& out, const char* type, const std::string& data) {
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.append(type, 4);
    out += data;
    const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
    putBigEndian(out, static_cast<std::uint32_t>(::crc32(0L, bytes, static_cast<uInt>(out.size() - start))));
}

}  // namespace

bool writeFramePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& pixels) {
    const std::size_t w = static_cast<std::size_t>(width);
    // A 2 x 2 frame needs 16 bytes of pixels; its raw form below takes 2 rows of 7.
    if (width <= 0 || height <= 0 || pixels.size() < w * 4 * static_cast<std::size_t>(height)) return false;
    // Opaque RGB rows, each after its filter byte (none). OpenGL's rows run bottom-up.
    const std::size_t rowBytes = 1 + w * 3;
    std::vector<Bytef> raw(rowBytes * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = pixels.data() + w * 4 * static_cast<std::size_t>(height - 1 - y);
        Bytef* dst = raw.data() + rowBytes * static_cast<std::size_t>(y);
        *dst++ = 0;
        for (std::size_t x = 0; x < w; ++x, src += 4) {
            *dst++ = src[0];
            *dst++ = src[1];
            *dst++ = src[2];
        }
    }
    // Shots are taken often and read once: the fastest compression serves.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, raw.data(), static_cast<uLong>(raw.size()),
                  Z_BEST_SPEED) != Z_OK)
        return false;
    // compress2 has set packedSize to the bytes it used; the rest of the buffer must not get into
    // the chunk.
    packed.resize(packedSize);
    std::string header;
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header, static_cast<std::uint32_t>(height));
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter choice, no interlace
    std::string png("\x89PNG\r\n\x1a\n", 8);
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", "");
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
        // Its lines go to the log window, not the status bar a user reads.
        ImGui::GetIO(), [&](const std::string& line) { app.log.quiet(line); },
        [&](const std::string& name) {
            const int action = keyActionByName(name);
            // An unknown action name is passed over.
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

void uiTestFrameDrawn() {
    UiTestDriver& driver = processDriver();
    driver.writeDueTexts();
    driver.writeDueMark();
}

void captureFrame(int width, int height) {
    // The frame's texts are written already (uiTestFrameDrawn): a test that waits for the shot
    // finds them in place.
    const std::optional<std::string> path = processDriver().takeDueShot(width, height);
    // Leaves before the costly read-back in frames without a due shot.
    if (!path) return;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // Rows are read without padding, the layout writeFramePng reckons with.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    writeFramePng(*path, width, height, pixels);  // a shot that cannot be written is dropped
}

bool uiTestShotPending() { return processDriver().shotPending(); }

bool drawnTextsWanted() { return processDriver().wantsTexts(); }

void noteDrawnText(DrawnText text) { processDriver().noteText(std::move(text)); }

// Real mouse or key events give that device back to the user; the other one stays with the script.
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
