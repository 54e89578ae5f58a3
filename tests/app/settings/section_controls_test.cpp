// Each control of the Conversion, Output & Files, Spider packs and System sections, driven
// with the mouse and the keyboard in a headless ImGui: it writes its own field and no other.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/app.h"
#include "app/settings/section_frame.h"
#include "app/settings/settings_sections.h"
#include "app/ui/headless_imgui.h"
#include "store/settings_store.h"
#include "support/temp_dir.h"

using namespace qb::app;

namespace {

// What the sections edit.
struct Fields {
    qb::Settings settings;
    UiPrefs prefs;
};

// How a control is used: clicked, a slider clicked near its low end, typed into, or one
// of a combo's options picked.
enum class Use { click, slide, type, pick };

struct Row {
    // The whole label is hashed into the item's id, including what follows "##". That is how "keep
    // links##style" and "keep links" stay two controls though both show the same text.
    const char* label;
    Use use;
    // Copies the field the control is bound to back from the earlier record.
    std::function<void(Fields& now, const Fields& before)> putBack;
};

// The field path is pasted after both records, so BACK(settings.cacheImages) becomes
// now.settings.cacheImages = before.settings.cacheImages.
#define BACK(field) [](Fields& now, const Fields& before) { now.field = before.field; }

struct Section {
    // Also used as the search text that opens the section, so it has to match the title the
    // section is drawn with.
    const char* title;
    void (*draw)(App&);
    bool prefs;  // the section marks the preferences changed, else the settings
    std::vector<Row> rows;
};

const std::vector<Section>& sections() {
    static const std::vector<Section> table = {
        {"Conversion", drawConversionSettings, false,
         {
             // A preset sets the whole style but the custom CSS.
             {"style preset", Use::pick,
              [](Fields& now, const Fields& before) {
                  // The style is copied back whole, so the current CSS is set aside first. Were a
                  // preset to change the CSS, that difference would survive here and fail the
                  // final comparison.
                  const std::string css = now.settings.style.customCss;
                  now.settings.style = before.settings.style;
                  now.settings.style.customCss = css;
              }},
             {"font size %", Use::slide, BACK(settings.style.fontSizePercent)},
             {"margin (em)", Use::slide, BACK(settings.style.marginEm)},
             {"line height", Use::slide, BACK(settings.style.lineHeight)},
             {"paragraph spacing (em)", Use::slide, BACK(settings.style.paragraphSpacingEm)},
             {"image max width (px)", Use::slide, BACK(settings.style.imageMaxWidthPx)},
             {"jpeg quality", Use::slide, BACK(settings.style.imageQuality)},
             {"grayscale images", Use::click, BACK(settings.style.grayscaleImages)},
             {"keep links##style", Use::click, BACK(settings.style.keepLinks)},
             {"hyphenate", Use::click, BACK(settings.style.hyphenate)},
             {"tables", Use::pick, BACK(settings.style.tableHandling)},
             {"##css", Use::type, BACK(settings.style.customCss)},
             {"keep wikipedia infobox", Use::click, BACK(settings.extract.keepInfobox)},
             {"keep references and notes", Use::click, BACK(settings.extract.keepReferences)},
             {"keep links", Use::click, BACK(settings.extract.keepLinks)},
             {"keep images", Use::click, BACK(settings.extract.keepImages)},
             {"keep tables", Use::click, BACK(settings.extract.keepTables)},
         }},
        {"Output & Files", drawOutputSettings, false,
         {
             {"filename template", Use::type, BACK(settings.filename.template_)},
             {"max length", Use::slide, BACK(settings.filename.maxLength)},
             {"lowercase", Use::click, BACK(settings.filename.lowercase)},
             {"replace spaces with", Use::type, BACK(settings.filename.spaceReplacement)},
             {"include cover page", Use::click, BACK(settings.includeCover)},
             {"include source note", Use::click, BACK(settings.includeSourceNote)},
             {"include images", Use::click, BACK(settings.includeImages)},
             {"cache images in the library", Use::click, BACK(settings.cacheImages)},
             {"clear", Use::click, BACK(settings.lastExportDir)},
         }},
        {"Spider packs (defaults)", drawPackDefaultsSettings, false,
         {
             {"depth##packs", Use::pick, BACK(settings.packLimits.depth)},
             {"max articles", Use::slide, BACK(settings.packLimits.maxArticles)},
             {"max images per article", Use::slide, BACK(settings.packLimits.maxImagesPerArticle)},
             {"max epub size (mb)", Use::slide, BACK(settings.packLimits.maxTotalEpubSizeMB)},
             {"delay between requests (ms)", Use::slide, BACK(settings.packLimits.requestDelayMs)},
             {"include references##packs", Use::click, BACK(settings.packLimits.includeReferences)},
             {"include infobox##packs", Use::click, BACK(settings.packLimits.includeInfobox)},
             {"same site only (web packs)", Use::click, BACK(settings.packLimits.sameDomainOnly)},
         }},
        {"System", drawSystemSettings, true,
         {
             {"reduce motion (no toast slide or fade)", Use::click, BACK(prefs.reduce_motion)},
             {"show tooltips", Use::click, BACK(prefs.show_tooltips)},
             {"toast time (s)", Use::slide, BACK(prefs.toast_seconds)},
         }},
    };
    return table;
}

#undef BACK

class SectionControls : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the folder exists before the
    // variable that names it, and the App goes before the ImGui context and the folder.
    qbtest::TempDir dir;
    qbtest::ScopedEnv env{"QB_DATA_DIR", dir.str()};
    qbtest::HeadlessImGui imgui;
    std::unique_ptr<App> app;
    const ImVec2 kAway{1300, 880};  // empty space of the window

    void SetUp() override {
        ImGui::GetIO().MouseDoubleClickTime = 0;  // every click a single one
        settingsFilter.clear();
    }
    void TearDown() override { settingsFilter.clear(); }

    // A fresh App whose every value a control can change is away from its end of range.
    void freshApp() {
        app = std::make_unique<App>();
        app->settings.style.customCss = "p{}";
        // "clear" needs something to clear, or its click would change nothing and the test would
        // fail.
        app->settings.lastExportDir = "/tmp/books";
    }

    // The window fills the display from the same corner in each frame, so points found by locate()
    // still hold when use() clicks them. NoMove keeps a press on empty space from dragging it.
    void frame(const Section& s) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("settings", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
        s.draw(*app);
        ImGui::End();
        ImGui::Render();
    }
    // An id depends on the window as well as the label, so this opens the same "settings" window
    // that frame() draws. A label drawn inside a pushed id scope would hash differently and not be
    // found.
    ImGuiID idOf(const char* label) {
        ImGui::NewFrame();
        ImGui::Begin("settings");
        const ImGuiID id = ImGui::GetID(label);
        ImGui::End();
        ImGui::Render();
        return id;
    }
    // The item under the pointer at this point, drawn in one frame.
    ImGuiID itemAt(const Section& s, ImVec2 at) {
        ImGui::GetIO().MousePos = at;
        frame(s);
        // Read after the frame because drawing the items sets it and the next NewFrame clears it.
        // 0 means no item is there.
        return ImGui::GetCurrentContext()->HoveredId;
    }
    // ImGui finds presses and releases by comparing the button with the previous frame, so hover,
    // press and release each get a frame of their own.
    void click(const Section& s, ImVec2 at) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame(s);
        io.MouseDown[0] = true;
        frame(s);
        io.MouseDown[0] = false;
        frame(s);
    }

    // A point on each item of the section: rows found along the left edge, then each row
    // swept from left to right.
    std::map<ImGuiID, ImVec2> locate(const Section& s) {
        // Keyed by the leftmost item of each row, with the first and last y that hit it. A row hit
        // from 40 to 58 is swept at y = 49.
        std::map<ImGuiID, float> rowTop, rowBottom;
        for (float y = 0; y < 900; y += 2) {
            if (const ImGuiID id = itemAt(s, ImVec2(12, y))) {
                if (!rowTop.count(id)) rowTop[id] = y;
                rowBottom[id] = y;
            }
        }
        std::map<ImGuiID, ImVec2> at;
        for (const auto& [row, top] : rowTop) {
            const float y = (top + rowBottom[row]) / 2;
            for (float x = 4; x < 900; x += 6) {
                const ImGuiID id = itemAt(s, ImVec2(x, y));
                // Only the first hit counts. With steps of 6 it lies less than 6 pixels inside the
                // item's left edge, and the 2 added keep the point under 8, which is near the low
                // end of a slider.
                if (id && !at.count(id)) at[id] = ImVec2(x + 2, y);
            }
        }
        return at;
    }

    // Returns void because the ASSERT macros need it. Each use starts with a click, which is
    // enough for buttons, checkboxes and sliders, gives a text field the focus and opens a combo.
    void use(const Section& s, const Row& row, ImVec2 at) {
        ImGuiIO& io = ImGui::GetIO();
        click(s, at);
        if (row.use == Use::type) {
            io.AddInputCharactersUTF8("q");
            frame(s);
            // Clicking elsewhere takes the focus from the field and so ends the edit.
            click(s, kAway);
        } else if (row.use == Use::pick) {
            // The open list below the combo: its last option.
            ImGuiID last = 0;
            ImVec2 lastAt;
            const ImGuiID combo = itemAt(s, at);
            for (float y = at.y + 6; y < at.y + 200; y += 2) {
                const ImGuiID id = itemAt(s, ImVec2(at.x + 20, y));
                if (id && id != combo) {
                    // Overwritten at each hit going down, so the lowest option within 200 pixels
                    // wins. It has to differ from the value a fresh App holds, or the test reports
                    // that nothing changed.
                    last = id;
                    lastAt = ImVec2(at.x + 20, y);
                }
            }
            ASSERT_NE(last, 0u) << row.label << ": no list opened";
            click(s, lastAt);
            // A list left open would take the next click for itself.
            ASSERT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
        }
        click(s, kAway);
    }
};

// The records as settings.json and ui_prefs.json hold them.
std::string stored(const Fields& f) {
    // Each call overwrites the same two files and returns their text, so records are compared as
    // strings. A field that neither file holds goes unnoticed.
    qb::store::saveSettings(f.settings);
    saveUiPrefs(f.prefs);
    return qbtest::readAll(qb::store::settingsFile()) + qbtest::readAll(uiPrefsPath());
}

// Each row is checked in two steps: the stored text must differ after the use, then match again
// once the row's own field is put back. If "lowercase" also changed the maximum length, restoring
// lowercase alone would leave the texts different.
TEST_F(SectionControls, EachControlWritesItsOwnFieldAndNoOther) {
    for (const Section& s : sections()) {
        SCOPED_TRACE(s.title);
        settingsFilter = s.title;  // opens the section
        freshApp();
        // Measured once per section and reused for all its rows, which relies on every fresh App
        // giving the same layout.
        const std::map<ImGuiID, ImVec2> items = locate(s);
        for (const Row& row : s.rows) {
            SCOPED_TRACE(row.label);
            const auto found = items.find(idOf(row.label));
            ASSERT_NE(found, items.end()) << "not drawn";
            // Drops what the previous row changed, its dirty flags included.
            freshApp();
            const Fields before{app->settings, app->uiPrefs};
            use(s, row, found->second);
            // A copy, so putBack leaves the App untouched.
            Fields now{app->settings, app->uiPrefs};
            EXPECT_NE(stored(now), stored(before)) << "nothing changed";
            EXPECT_TRUE(s.prefs ? app->prefsDirty : app->settingsDirty) << "the change is not saved";
            row.putBack(now, before);
            EXPECT_EQ(stored(now), stored(before)) << "another field changed";
        }
    }
}

}  // namespace
