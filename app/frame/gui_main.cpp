#include "app/frame/gui_main.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "app/core/app.h"
#include "app/core/article/source_actions.h"
#include "app/core/clock.h"
#include "app/core/settings/ui_prefs.h"
#include "app/core/wake.h"
#include "app/devices/devices_window.h"
#include "app/frame/box_paste.h"
#include "app/frame/event_order.h"
#include "app/frame/frame_change.h"
#include "app/frame/log_window.h"
#include "app/frame/main_frame.h"
#include "app/frame/own_clipboard.h"
#include "app/frame/shortcuts.h"
#include "app/frame/toasts.h"
#include "app/frame/ui_test_driver.h"
#include "app/frame/window_placement.h"
#include "app/frame/x_error_log.h"
#include "app/library/library_window.h"
#include "app/platform/ui_scale.h"
#include "app/settings/settings_window.h"
#include "app/ui/drawn_glyphs.h"
#include "app/ui/kept_text_box.h"
#include "app/ui/path_chooser.h"
#include "app/ui/style.h"
#include "core/helpers.h"
#include "store/settings_store.h"

namespace qb::app {

namespace {

std::atomic<Uint32> wakeEventType{0};

void pushSdlWakeEvent() {
    const Uint32 type = wakeEventType.load();
    if (type == 0) return;
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
}

// SDL for the whole run; on every way out the wake hook goes first (no thread pushes an
// event into a closed queue), then SDL is shut down.
struct SdlSession {
    ~SdlSession() {
        setWakeHook(nullptr);
        SDL_Quit();
    }
};

struct WindowOwner {
    SDL_Window* window = nullptr;
    ~WindowOwner() {
        if (window) SDL_DestroyWindow(window);
    }
};

struct GlContextOwner {
    SDL_GLContext context = nullptr;
    ~GlContextOwner() {
        if (context) SDL_GL_DeleteContext(context);
    }
};

struct ImGuiSession {
    bool platform = false;
    bool renderer = false;
    ImGuiSession() { ImGui::CreateContext(); }
    ~ImGuiSession() {
        if (renderer) ImGui_ImplOpenGL3_Shutdown();
        if (platform) ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
};

const char* imguiIniPath() {
    // ImGui keeps the pointer for the whole run.
    static const std::string path = joinPath(dataDir(), "imgui.ini");
    return path.c_str();
}

void storeGeometry(SDL_Window* window, App& app) {
    const Uint32 flags = SDL_GetWindowFlags(window);
    if (flags & SDL_WINDOW_MINIMIZED) return;
    WindowPrefs& w = app.uiPrefs.window;
    if (flags & SDL_WINDOW_MAXIMIZED) {
        w.maximized = true;
    } else {
        w.maximized = false;
        // SDL tells where the inside is; a window manager places a new window by its frame.
        SDL_Point inside{};
        SDL_GetWindowPosition(window, &inside.x, &inside.y);
        const FrameBorders frame = windowBorders(window);
        const SDL_Point stored = storedWindowPosition(inside, frame.top, frame.left);
        w.x = stored.x;
        w.y = stored.y;
        SDL_GetWindowSize(window, &w.w, &w.h);
    }
    app.markPrefsDirty();
    app.prefsDirtyAt -= 1.0;  // saved by the next tick
}

// Moves the window in and shrinks it once its frame is known and does not fit; a maximised
// window is left as it is.
void refitToFrame(SDL_Window* window, FrameFit& fit) {
    if (fit.done()) return;
    const FrameBorders frame = windowBorders(window);
    const std::optional<WindowPlace> place = fit.refit(frame);
    if (!place || (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED)) return;
    SDL_SetWindowSize(window, place->w, place->h);
    SDL_SetWindowPosition(window, place->x + frame.left, place->y + frame.top);
}

int waitMilliseconds(bool wantFrame, SDL_Window* window, double lastEvent, const App& app) {
    if (wantFrame) return 16;
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) return 200;
    if (monotonicSeconds() - lastEvent < 0.5 || shortcutCaptureActive() || toastsAnimating(app)) return 16;
    if (!app.jobs.empty() || windowChooser().busy()) return 100;
    return app.toasts.empty() ? 250 : 100;
}

void loadStoredState(App& app) {
    try {
        app.settings = store::loadSettings();
    } catch (const std::exception& e) {
        app.log(std::string("Cannot read settings, defaults used: ") + e.what());
    }
    bool prefsReadable = false;
    readFile(uiPrefsPath(), &prefsReadable);
    app.uiPrefs = loadUiPrefs();
    if (!prefsReadable) app.uiPrefs.font_scale = readUiScale();
    app.setThemePreset(app.uiPrefs.theme_preset);
    // A missing file is written by the first tick; an existing one is not rewritten at start.
    app.prefsDirty = !prefsReadable;
    app.loadDevices();
    app.log("Data folder: " + dataDir());
    app.applyHelperServer();
    if (app.devices.empty()) app.log("No device yet. Use add device in the menu bar.");
    app.log("UI prefs: " + uiPrefsPath() + " (theme " + app.uiPrefs.theme_preset + ").");
}

void handleEvent(App& app, SDL_Window* window, const SDL_Event& event, bool& running, bool& geometryChanged,
                 double& geometryChangedAt, bool& exposed) {
    if (event.type == SDL_TEXTINPUT)
        queueTypedText(ImGui::GetIO(), event.text.text);  // this backend loses characters past U+FFFF
    else
        ImGui_ImplSDL2_ProcessEvent(&event);
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        // The backend reads the modifiers as they are now; a batch of events wants them as
        // they were when this key moved.
        ImGuiIO& io = ImGui::GetIO();
        const Uint16 mod = event.key.keysym.mod;
        io.KeyCtrl = (mod & KMOD_CTRL) != 0;
        io.KeyShift = (mod & KMOD_SHIFT) != 0;
        io.KeyAlt = (mod & KMOD_ALT) != 0;
        io.KeySuper = (mod & KMOD_GUI) != 0;
    }
    uiTestNoteEvent(event);
    switch (event.type) {
    case SDL_QUIT:
        running = false;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.windowID != SDL_GetWindowID(window)) break;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
            geometryChanged = true;
            geometryChangedAt = monotonicSeconds();
            break;
        case SDL_WINDOWEVENT_CLOSE:
            running = false;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
            exposed = true;
            break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            app.styleDirty = true;
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN: {
        bool quit = false;
        onKeyDown(app, event.key, ImGui::GetIO().WantTextInput, quit);
        if (quit) running = false;
        break;
    }
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
        if (event.drop.file) {
            const std::string dropped = event.drop.file;
            SDL_free(event.drop.file);
            if (event.type == SDL_DROPFILE) {
                onDropFile(app, dropped);
            } else {
                onDropText(app, dropped);
            }
        }
        break;
    default:
        break;  // the wake event only ends the wait
    }
}

}  // namespace

void registerWakeEvent() {
    const Uint32 type = SDL_RegisterEvents(1);
    if (type != static_cast<Uint32>(-1)) wakeEventType = type;
}

int runGui() {
    SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    // Without a display SDL falls back to a driver that draws nowhere: the program would run
    // unseen. Only a driver asked for by name may be one of those.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!std::getenv("SDL_VIDEODRIVER") && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        SDL_Quit();
        std::fprintf(stderr, "SDL_Init failed: %s\n", "No display to open the window on (DISPLAY or WAYLAND_DISPLAY).");
        return 1;
    }
    registerWakeEvent();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_SetHint("SDL_IME_SHOW_UI", "1");

    // Destroyed in reverse: ImGui, the GL context, the window, SDL (with the wake hook), the App.
    std::optional<App> appStorage(std::in_place);
    App& app = *appStorage;
    bool abandoned = false;
    {
        SdlSession sdl;
        setWakeHook(pushSdlWakeEvent);
        loadStoredState(app);

        const WindowPrefs saved = app.uiPrefs.window;
        const std::vector<SDL_Rect> areas = displayUsableAreas();
        const SDL_Point least = leastWindowSize(app.uiPrefs.font_scale);
        const WindowPlace place = fitWindow(saved, areas, {}, least);
        // The window manager tells the frame once the window is shown: fitted again then.
        FrameFit frameFit(areas, least, place);
        WindowOwner window;
        window.window = SDL_CreateWindow("QuillbeamVoduzi", place.x, place.y, place.w, place.h,
                                         SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window.window) {
            std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
            return 1;
        }
        if (saved.maximized) SDL_MaximizeWindow(window.window);
        GlContextOwner gl;
        gl.context = SDL_GL_CreateContext(window.window);
        if (!gl.context) {
            std::fprintf(stderr, "SDL_GL_CreateContext failed: %s\n", SDL_GetError());
            return 1;
        }
        SDL_GL_MakeCurrent(window.window, gl.context);
        SDL_GL_SetSwapInterval(1);
        SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
        SDL_EventState(SDL_DROPTEXT, SDL_ENABLE);

        IMGUI_CHECKVERSION();
        ImGuiSession imgui;
        ImGuiIO& io = ImGui::GetIO();
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        io.IniFilename = imguiIniPath();
        imgui.platform = ImGui_ImplSDL2_InitForOpenGL(window.window, gl.context);
        imgui.renderer = ImGui_ImplOpenGL3_Init("#version 150");
        if (!imgui.platform || !imgui.renderer) throw std::runtime_error("The ImGui back ends did not start.");
        // SDL has set up its window with X handlers of its own; from here an X error is logged.
        XErrorLog xErrors;
        BoxPaste boxPaste;
        EventOrder events;
        OwnClipboard ownClipboard(window.window);
        app.ownClipboardText = [&ownClipboard] { return ownClipboard.text(); };
        ownClipboard.readElsewhere = [&app, &boxPaste] { return boxPaste.start(app); };
        ownClipboard.pasteNow = [&boxPaste] { return boxPaste.handOut(); };
        // The text drawing hooks note there the characters drawn. A test may ask for a smaller
        // atlas.
        app.glyphs = GlyphDemand(glyphBoundFrom(std::getenv("QB_ATLAS_CHARACTERS")));
        setGlyphDemand(&app.glyphs);
        app.loadFonts();
        app.applyStyle();

        bool running = true;
        bool wantFrame = false;
        // A window shrunk to fit its screen is stored as it is now.
        bool geometryChanged = place.w != saved.w || place.h != saved.h;
        double geometryChangedAt = monotonicSeconds();
        double lastEvent = monotonicSeconds();
        // The last frame shown, and whether the window needs its picture again anyway.
        std::uint64_t shownHash = 0;
        bool exposed = true;
        do {
            // Input that came while a text box paste waits for its text waits too (the frames go
            // on); events that wait for a frame are taken without waiting for new ones.
            const bool holdInput = boxPaste.waiting();
            SDL_Event event;
            const bool got = SDL_WaitEventTimeout(
                &event, events.ready(holdInput) ? 0 : waitMilliseconds(wantFrame, window.window, lastEvent, app));
            running = true;
            if (got) {
                lastEvent = monotonicSeconds();
                do {
                    events.add(event);
                } while (SDL_PollEvent(&event));
            }
            events.take(holdInput, [&](const SDL_Event& e) {
                handleEvent(app, window.window, e, running, geometryChanged, geometryChangedAt, exposed);
            });
            refitToFrame(window.window, frameFit);
            const double now = monotonicSeconds();
            for (const std::string& line : xErrors.take()) app.log(line);
            app.pump();
            app.tick(now);
            if (geometryChanged && now - geometryChangedAt >= 0.7) {
                storeGeometry(window.window, app);
                geometryChanged = false;
            }
            if (SDL_GetWindowFlags(window.window) & SDL_WINDOW_MINIMIZED) continue;
            if (app.fontsDirty) app.loadFonts();
            if (app.styleDirty) app.applyStyle();
            if (app.glyphs.pending()) app.growFonts();

            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplSDL2_NewFrame();
            wantFrame = uiTestDriver(app, holdInput);
            events.holdPointer(io, holdInput);
            boxPaste.deliver(app, io, now);
            ImGui::NewFrame();
            drawMenuBar(app);
            drawMainWindow(app);
            drawLibraryWindow(app);
            drawSettingsWindow(app);
            drawDevicesWindow(app);
            drawLogWindow(app);
            drawPathBox();
            drawToasts(app);
            endShortcutCaptureFrame();
            ImGui::Render();
            app.glyphs.endFrame();
            boxPaste.endFrame(app, io);
            // A frame that drew characters the atlas lacks and a font has is not shown: the
            // next one draws them, from the atlas baked again before it.
            if (app.glyphs.pending()) {
                wantFrame = true;
                continue;
            }
            // A frame that draws exactly what is shown already is not rendered again, unless
            // the window lost its picture or a screenshot wants this frame.
            uiTestFrameDrawn();
            const std::uint64_t hash = drawDataHash(*ImGui::GetDrawData());
            if (hash == shownHash && !exposed && !uiTestShotPending()) continue;
            shownHash = hash;
            exposed = false;
            const int width = static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x);
            const int height = static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y);
            glViewport(0, 0, width, height);
            glClearColor(palette.bg.x, palette.bg.y, palette.bg.z, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            captureFrame(width, height);
            SDL_GL_SwapWindow(window.window);
        } while (running);

        // An open chooser ends unanswered: its answer would act on the App being closed.
        windowChooser().cancel();
        app.ownClipboardText = nullptr;
        if (geometryChanged) storeGeometry(window.window, app);
        app.saveAtExit();
        app.helper.stop();
        app.stopJobs();
        abandoned = !app.jobs.empty();
    }
    appStorage.reset();
    if (abandoned) {
        // Jobs that ignored their cancel flag still run: ending the process here keeps them
        // from meeting objects that the normal exit destroys (statics, library state).
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}

}  // namespace qb::app
