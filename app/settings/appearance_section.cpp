/*
 * Draws the appearance settings in Dear ImGui's immediate mode: scale, font, theme, colours and
 * geometry. The widgets edit app.uiPrefs and app.theme in place, then report the change through
 * flags and calls such as styleDirty, fontsDirty and markThemeCustom(). Files are asked for
 * through askForPath(), whose callbacks carry out the import, export or font change.
 * drawThemePicker() has external linkage, so it can also be drawn on its own.
 */
#include <imgui.h>

#include <cstring>

#include "app/core/app.h"
#include "app/core/settings/font_file.h"
#include "app/core/settings/theme_picker.h"
#include "app/platform/shell_open.h"
#include "app/settings/section_frame.h"
#include "app/settings/settings_sections.h"
#include "app/ui/fitted_labels.h"
#include "app/ui/path_chooser.h"
#include "app/ui/style.h"
#include "app/ui/widgets.h"
#include "core/helpers.h"

namespace qb::app {

namespace {

void drawScale(App& app) {
    UiPrefs& prefs = app.uiPrefs;
    ImGui::TextUnformatted("ui scale");
    bool changed = false;
    bool first = true;
    for (const ScaleChoice& choice : scaleChoices()) {
        if (!first) ImGui::SameLine();
        first = false;
        // Read once before the button: a click changes font_scale, and the pop below must match
        // the push made here.
        const bool on = scaleChoiceOn(choice.value, prefs.font_scale);
        if (on) {
            ImGui::PushStyleColor(ImGuiCol_Button, palette.amber);
            ImGui::PushStyleColor(ImGuiCol_Text, palette.bg);
        }
        if (ImGui::Button(choice.label)) {
            prefs.font_scale = choice.value;
            changed = true;
        }
        if (on) ImGui::PopStyleColor(2);
    }
    ImGui::SetNextItemWidth(16 * ImGui::GetFontSize());
    // "|=" calls the slider in every frame; with "||" it would vanish in the frame of a button
    // click.
    changed |= ImGui::SliderFloat("##scale", &prefs.font_scale, 0.5f, 3.0f, "%.2fx");
    tooltip("scales the text and every size. ctrl+click to type a value.");
    if (changed) {
        // A value typed with ctrl+click can lie outside the slider's 0.5 to 3.0, hence the clamp
        // before the change is reported.
        clampUiPrefs(prefs);
        app.styleDirty = true;
        app.markPrefsDirty();
    }
}

void fontsChanged(App& app) {
    app.fontsDirty = true;
    app.markPrefsDirty();
}

void drawFont(App& app) {
    UiPrefs& prefs = app.uiPrefs;
    ImGui::Spacing();
    ImGui::TextUnformatted("font");
    ImGui::SameLine();
    ImGui::TextColored(palette.dim, "(now: %s)", app.fontLabel.c_str());
    if (checkboxWrappedLabel("crisp system font (cascadia mono, consolas)", &prefs.crisp_font)) fontsChanged(app);
    tooltip("off: the classic built-in bitmap font");
    ImGui::TextColored(palette.dim, "custom font:");
    ImGui::SameLine();
    if (prefs.custom_font_path.empty())
        ImGui::TextColored(palette.dim, "none");
    else
        ImGui::TextWrapped("%s", prefs.custom_font_path.c_str());
    if (ImGui::SmallButton("browse...")) {
        // The callback holds app by reference, so app must outlive an open question. It takes no
        // local of this function, as the answer may come after the function has returned.
        askForPath(app, openFileRequest("Choose a font", "Font files", "*.ttf;*.otf"),
                   [&app](const std::string& chosen) { chooseCustomFont(app, chosen); });
    }
    if (!prefs.custom_font_path.empty()) {
        ImGui::SameLine();
        if (ImGui::SmallButton("reset font")) {
            prefs.custom_font_path.clear();
            fontsChanged(app);
        }
    }
}

// Walks a table that ends at a null key. Each run of rows with the same group name becomes one
// tree node, so the rows of a group have to stand together.
void drawColours(App& app) {
    const ThemeColorKey* row = themeColorTable();
    while (row->key) {
        const char* group = row->group;
        const bool open = ImGui::TreeNode(group);
        for (; row->key && std::strcmp(row->group, group) == 0; ++row) {
            // A closed group still steps through its rows; leaving the loop here would keep the
            // outer loop at the same group for ever.
            if (!open) continue;
            // row->member is a pointer to a member of the theme, so one loop serves every colour
            // in the table.
            Color& c = app.theme.*(row->member);
            float rgba[4] = {c.r, c.g, c.b, c.a};
            if (ImGui::ColorEdit4(row->label, rgba, ImGuiColorEditFlags_AlphaBar)) {
                c = Color{rgba[0], rgba[1], rgba[2], rgba[3]};
                markThemeCustom(app);
            }
        }
        // ImGui wants a TreePop() only for a TreeNode() that returned true.
        if (open) ImGui::TreePop();
    }
}

void drawGeometry(App& app) {
    if (!ImGui::TreeNode("geometry")) return;
    // Measured in font sizes, so it grows with the text: 156 pixels for a 13 pixel font.
    const float width = 12 * ImGui::GetFontSize();
    bool changed = false;
    for (const ThemeGeometryKey* row = themeScalarTable(); row->key; ++row)
        changed |= ImGui::SliderFloat(fitLabel(row->label, width).c_str(), &(app.theme.*(row->scalar)), row->min,
                                      row->max, "%.1f");
    // SliderFloat2 gets the address of x and writes two floats, so the pair's second value must
    // directly follow x in memory.
    for (const ThemeGeometryKey* row = themePairTable(); row->key; ++row)
        changed |= ImGui::SliderFloat2(fitLabel(row->label, width).c_str(), &(app.theme.*(row->pair)).x, row->min,
                                       row->max, "%.0f");
    // Called once after both tables, however many sliders moved.
    if (changed) markThemeCustom(app);
    ImGui::TreePop();
}

}  // namespace

void drawThemePicker(App& app) {
    // The themes are listed once and kept; "rescan" clears the flag, and the next draw lists them
    // again.
    if (!app.themeFilesListed) {
        app.themeFiles = listThemeFiles();
        app.themeFilesListed = true;
    }
    const std::string preview = themeComboPreview(app.uiPrefs.theme_preset, app.themeFiles);
    if (beginTextCombo(fitLabel("theme", 16 * ImGui::GetFontSize()).c_str(), preview)) {
        for (const ThemeChoice& choice : themeChoices(app.themeFiles)) {
            const bool selected = choice.key == app.uiPrefs.theme_preset;
            if (textSelectable(choice.key, choice.label, selected)) app.setThemePreset(choice.key);
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    if (ImGui::SmallButton("import...")) {
        askForPath(app, openFileRequest("Import theme", "Theme files", "*.json"),
                   [&app](const std::string& chosen) { importThemeFile(app, chosen); });
    }
    tooltip("copy a theme .json into the themes folder and use it");
    ImGui::SameLine();
    if (ImGui::SmallButton("export...")) {
        // Done before the question, so that the suggested path points into a folder that is there.
        ensureDir(themesDir());
        const std::string suggested = joinPath(themesDir(), themeExportFileName(app.theme.name));
        // The theme is copied at the click, so edits made while the question is open do not reach
        // the exported file.
        askForPath(app, saveFileRequest("Export theme", "Theme files", "*.json", suggested),
                   [&app, theme = app.theme](const std::string& path) { exportThemeFile(app, theme, path); });
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("rescan")) app.themeFilesListed = false;
    ImGui::SameLine();
    if (ImGui::SmallButton("open folder")) {
        ensureDir(themesDir());
        shellOpen(themesDir());
    }
}

void drawAppearanceSettings(App& app) {
    if (!settingsSection("Appearance",
                         "theme font scale color preset ui rounding padding dark light marlo crisp import export",
                         ImGuiTreeNodeFlags_DefaultOpen))
        return;
    if (sectionResetButton("appearance")) {
        // This call is given only uiPrefs, so the theme and the fonts are reset by the separate
        // steps that follow.
        resetAppearancePrefs(app.uiPrefs);
        app.setThemePreset("dark");
        app.fontsDirty = true;
        app.toast(0, "appearance reset to defaults");
    }
    drawScale(app);
    drawFont(app);
    ImGui::Spacing();
    drawThemePicker(app);
    ImGui::Spacing();
    dimText("colors and geometry (an edit makes the theme \"custom\")");
    drawColours(app);
    drawGeometry(app);
    ImGui::Spacing();
}

}  // namespace qb::app
