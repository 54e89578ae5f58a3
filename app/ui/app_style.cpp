// The window library's part of App: fonts and style.
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cmath>

#include "app/core/app.h"
#include "app/core/settings/font_file.h"
#include "app/ui/fonts.h"
#include "app/ui/style.h"

namespace qb::app {

namespace {

constexpr float kBaseFontSize = 16;

// ImGui 1.86 has no font scales of its own: the fonts are baked at the size shown.
float interfaceFontSize(const UiPrefs& prefs) { return kBaseFontSize * prefs.font_scale * displayDpiScale(); }

// The atlas at the interface's size with the characters in use, from the font files read before
// when they were; once the renderer runs, the new atlas needs a new texture.
FontResult bakeFonts(App& app) {
    ImGuiIO& io = ImGui::GetIO();
    const FontResult result = buildFontAtlas(
        *io.Fonts,
        {app.uiPrefs.custom_font_path, app.uiPrefs.crisp_font, interfaceFontSize(app.uiPrefs), app.glyphs.inUse()},
        debianFontSources(), &app.fontFiles);
    app.glyphs.setCovered(result.covered);
    if (io.BackendRendererUserData) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    return result;
}

void installFonts(App& app) {
    const FontResult result = bakeFonts(app);
    // A custom font that cannot be used (gone, or changed since it was chosen) is named in the log.
    if (result.customProblem != FontFileProblem::none)
        app.log(fontFileRefusal(app.uiPrefs.custom_font_path, result.customProblem));
    app.fontLabel = result.label;
    app.fontFromFile = result.fromFile;
    app.fontsDirty = false;
}

}  // namespace

void App::loadFonts() {
    // The choice of fonts may have changed, and the files with it.
    fontFiles.clear();
    installFonts(*this);
}

void App::growFonts() {
    if (glyphs.take()) bakeFonts(*this);
}

void App::applyStyle() {
    const float dpi = displayDpiScale();
    const ImGuiIO& io = ImGui::GetIO();
    // A new interface scale or display needs the fonts baked again at the new size.
    if (io.Fonts->Fonts.empty() || std::fabs(io.Fonts->Fonts[0]->FontSize - interfaceFontSize(uiPrefs)) > 0.01f)
        installFonts(*this);
    applyThemeToStyle(theme, dpi * uiPrefs.font_scale);
    showTooltips = uiPrefs.show_tooltips;
    reduceMotion = uiPrefs.reduce_motion;
    applyTitleBarColors(SDL_GL_GetCurrentWindow(), theme);
    styleDirty = false;
}

}  // namespace qb::app
