/*
 * Draws the section that edits app.settings.style and app.settings.extract. Widgets write straight
 * into those settings, or into a local copy that is stored once the widget reports a change. All
 * reports are gathered in one flag, which marks the settings dirty once near the end. The reset
 * runs first, so the widgets after it show the restored values in the same frame.
 */
#include <imgui.h>

#include "app/core/app.h"
#include "app/core/article/details_edit.h"
#include "app/core/article/source_jobs.h"
#include "app/core/settings/settings_resets.h"
#include "app/settings/section_frame.h"
#include "app/settings/settings_sections.h"
#include "app/ui/fitted_labels.h"
#include "app/ui/widgets.h"

namespace qb::app {

namespace {

// The ids are cast to and from TableHandling below, so each must equal the numeric value of the
// enumerator it describes. The list is built on the first call and reused in later frames.
const std::vector<OptionItem>& tableOptions() {
    static const std::vector<OptionItem> options = {
        {0, "keep tables"}, {1, "linearize (one cell per line)"}, {2, "drop tables"}};
    return options;
}

}  // namespace

// The slider works on a float copy. A stored 1.4 becomes about 1.39999998 as a float, so copying
// it back without a move would alter the setting just by drawing it.
bool sliderDouble(const char* label, double& value, float min, float max) {
    float edited = static_cast<float>(value);
    if (!ImGui::SliderFloat(label, &edited, min, max, "%.2f")) return false;
    value = static_cast<double>(edited);
    return true;
}

void drawConversionSettings(App& app) {
    if (!settingsSection("Conversion",
                         "style preset font margin line height paragraph image jpeg grayscale hyphenate table css "
                         "extract wikipedia infobox references links"))
        return;
    bool changed = false;
    if (sectionResetButton("conversion")) {
        resetConversionSettings(app.settings);
        changed = true;
    }
    StyleSettings& style = app.settings.style;
    const float width = 14 * ImGui::GetFontSize();
    std::int32_t preset = static_cast<std::int32_t>(style.preset);
    if (optionCombo(fitLabel("style preset", comboWidth(stylePresetOptions(), width), comboWidth(stylePresetOptions(), 0)).c_str(), stylePresetOptions(), preset)) {
        // style refers to the live settings, so whatever this call changes there shows in the
        // sliders below in this same frame.
        choosePreset(app, preset);
        changed = true;
    }
    dimText("A preset sets the numbers below. Change them after you pick one.");
    // The |= matters: it calls the widget even when changed is already true. With || every later
    // widget would vanish for the frame after an edit.
    changed |= ImGui::SliderInt(fitLabel("font size %", width).c_str(), &style.fontSizePercent, 70, 200, "%d");
    changed |= sliderDouble(fitLabel("margin (em)", width).c_str(), style.marginEm, 0.0f, 3.0f);
    changed |= sliderDouble(fitLabel("line height", width).c_str(), style.lineHeight, 1.0f, 2.2f);
    changed |= sliderDouble(fitLabel("paragraph spacing (em)", width).c_str(), style.paragraphSpacingEm, 0.0f, 2.0f);
    changed |= ImGui::SliderInt(fitLabel("image max width (px)", width).c_str(), &style.imageMaxWidthPx, 120, 1200, "%d");
    changed |= ImGui::SliderInt(fitLabel("jpeg quality", width).c_str(), &style.imageQuality, 10, 100, "%d");
    changed |= checkboxWrapped("grayscale images", &style.grayscaleImages, true, nullptr);
    // ImGui hides the text after ## but counts it in the widget's id, which keeps this box apart
    // from the extraction's "keep links" below.
    changed |= checkboxWrapped("keep links##style", &style.keepLinks, false, nullptr);
    changed |= checkboxWrapped("hyphenate", &style.hyphenate, false, nullptr);
    std::int32_t tables = static_cast<std::int32_t>(style.tableHandling);
    if (optionCombo(fitLabel("tables", comboWidth(tableOptions(), width), comboWidth(tableOptions(), 0)).c_str(), tableOptions(), tables)) {
        style.tableHandling = static_cast<TableHandling>(tables);
        changed = true;
    }
    dimText("custom css (added after the preset css)");
    changed |= inputTextMultiline("##css", &style.customCss, ImVec2(-1, 6 * ImGui::GetTextLineHeight()));
    ImGui::Separator();
    ExtractOptions& extract = app.settings.extract;
    changed |= ImGui::Checkbox("keep wikipedia infobox", &extract.keepInfobox);
    changed |= ImGui::Checkbox("keep references and notes", &extract.keepReferences);
    changed |= ImGui::Checkbox("keep links", &extract.keepLinks);
    changed |= ImGui::Checkbox("keep images", &extract.keepImages);
    changed |= ImGui::Checkbox("keep tables", &extract.keepTables);
    ImGui::BeginDisabled(!app.lastInput.has_value());
    // The second test guards the dereference. The job gets its own RawInput, so lastInput stays in
    // place for another run.
    if (ImGui::Button("extract again with these options") && app.lastInput) jobExtract(app, RawInput(*app.lastInput));
    ImGui::EndDisabled();
    if (changed) app.markSettingsDirty(false);
    smallGap();
}

}  // namespace qb::app
