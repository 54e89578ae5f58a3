#pragma once
// Replays scripted user input into ImGui and writes screenshots of the window: the
// QB_UI_TEST file is read, deleted and replayed one event per frame; a new file at the
// same path is read once the previous one is done: its screenshot, texts file and mark
// (an empty file that says the script is done) are written.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/frame/drawn_texts.h"
#include "app/frame/ui_script.h"

struct ImGuiIO;
union SDL_Event;

namespace qb::app {

class App;

class UiTestDriver {
public:
    using Log = std::function<void(const std::string& line)>;
    using RunAction = std::function<void(const std::string& name)>;

    // An empty path switches the driver off, and so does a relative one: only an absolute path
    // names the script, never a file of the current folder.
    explicit UiTestDriver(std::string scriptPath);

    bool enabled() const { return !scriptPath_.empty(); }

    // Once per frame, after the backends started the frame and before ImGui does: feeds
    // one queued event, or reads the next script. While input is held (as the window holds a
    // user's), queued events wait. True when the loop should come back soon.
    bool frame(ImGuiIO& io, const Log& log, const RunAction& runAction, bool inputHeld = false);

    // Real input from the window system takes the pointer or the keyboard back from the
    // script until the script sends input of that kind again.
    void noteRealMouse() { ownsPointer_ = false; }
    void noteRealKeys() { ownsKeys_ = false; }

    // The screenshot path when one is due in this frame (nothing queued, a shot pending,
    // a frame of some size); taking it clears the pending shot.
    std::optional<std::string> takeDueShot(int width, int height);

    // The texts of the frames drawn while a texts file is asked for; the file is written with
    // the texts of the first frame that has no queued input left (before that frame's shot).
    bool wantsTexts() const { return !textsPath_.empty(); }
    void noteText(DrawnText text);
    // Writes the texts file when it is due; false when none was (or it cannot be written).
    bool writeDueTexts();
    // Writes the mark file when it is due (as a shot would be, without drawing the frame);
    // false when none was.
    bool writeDueMark();

    bool idle() const { return queue_.empty() && shotPath_.empty() && textsPath_.empty() && markPath_.empty(); }
    bool shotPending() const { return !shotPath_.empty(); }

private:
    void feed(ImGuiIO& io, const UiTestEvent& e);
    void writeState(ImGuiIO& io) const;

    std::string scriptPath_;
    std::deque<UiTestEvent> queue_;
    std::string shotPath_;
    std::string textsPath_;
    std::string markPath_;
    std::vector<DrawnText> texts_;
    // The script's own pointer and keys; written over what the SDL backend read from the
    // real devices while the script owns them.
    bool ownsPointer_ = false;
    float pointerX_ = 0;
    float pointerY_ = 0;
    bool buttonDown_ = false;
    bool ownsKeys_ = false;
    std::set<int> keysDown_;
    bool ctrlDown_ = false;
};

// Writes an RGBA frame read from OpenGL (rows bottom-up) as a top-down PNG with every
// pixel opaque; false when it cannot be written.
bool writeFramePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& pixels);

// The frame loop's entry points over the process-wide driver of QB_UI_TEST (read once).
bool uiTestDriver(App& app, bool inputHeld);
// Once a frame is drawn and will be kept: writes the texts and the mark that are due.
void uiTestFrameDrawn();
void captureFrame(int width, int height);
// True while a screenshot waits to be taken.
bool uiTestShotPending();
void uiTestNoteEvent(const SDL_Event& event);
// For the wrapped text drawing functions: whether texts are wanted in this frame, and one text.
bool drawnTextsWanted();
void noteDrawnText(DrawnText text);

}  // namespace qb::app
