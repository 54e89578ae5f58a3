// The details column's state changes: tags, metadata revisions, build flags, the style preset
// and the output file name line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../app_test_support.h"
#include "app/core/app.h"
#include "app/core/article/details_edit.h"
#include "output/stylesheet.h"
#include "store/data_dir_fixture.h"

namespace {

using qb::app::App;
using ::testing::ElementsAre;

// The text is cut at commas, each piece is trimmed and empty pieces are dropped. Spaces inside a
// piece and repeated tags survive, so "b,a,b" gives three tags.
TEST(SplitTags, KeepsTheTrimmedPiecesInOrder) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {}},
        {" , ,, ", {}},
        {"a", {"a"}},
        {" sea,  stone , ,harbour ", {"sea", "stone", "harbour"}},
        {"b,a,b", {"b", "a", "b"}},
        {"two words,\tthree  more words ", {"two words", "three  more words"}},
    };
    for (const auto& [text, tags] : cases) EXPECT_EQ(qb::app::splitTags(text), tags) << text;
}

// GoogleTest builds a new fixture object for each test, so no article, setting or job carries over
// from one test to the next.
class DetailsEditTest : public storetest::DataDirTest {
protected:
    // The number added to each data: address keeps the images distinct. With includeImages on and
    // images in the article, setArticle starts the images job, so a test that wants none switches
    // the setting off before loading.
    void load(int imageCount = 0) {
        qb::Article a;
        a.id = "a1";
        a.title = "Harbour";
        a.tags = {"old"};
        for (int i = 0; i < imageCount; ++i) a.images.push_back({"data:image/gif;base64,R0lGOD" + std::to_string(i), ""});
        app.setArticle(std::move(a), {});
    }
    App app;
};

// The first flag says the tags box was edited, the second that another field was. With neither set
// the call changes nothing, even though tagsText already differs from the article's tags.
TEST_F(DetailsEditTest, EditsRaiseTheRevisionOnceAndTagsFollowTheirText) {
    load();
    const std::int32_t r = app.articleRevision;
    app.tagsText = "x, y";
    qb::app::applyMetadataEdits(app, false, false);
    EXPECT_EQ(app.articleRevision, r);
    EXPECT_THAT(app.article->tags, ElementsAre("old"));  // only a changed tags box replaces them
    qb::app::applyMetadataEdits(app, false, true);
    EXPECT_EQ(app.articleRevision, r + 1);
    EXPECT_THAT(app.article->tags, ElementsAre("old"));
    // Both flags in one call raise the revision by one, not two.
    qb::app::applyMetadataEdits(app, true, true);
    EXPECT_EQ(app.articleRevision, r + 2);
    EXPECT_THAT(app.article->tags, ElementsAre("x", "y"));
    // An emptied box clears the tags; it is not read as "no change".
    app.tagsText = "";
    qb::app::applyMetadataEdits(app, true, false);
    EXPECT_TRUE(app.article->tags.empty());
}

// The box shows the day without the time, so storing its text after an edit elsewhere would turn
// 05:00 into midnight. The fourth argument tells that the date box itself was edited.
TEST_F(DetailsEditTest, TheDateBoxShowsTheDayAndStoresOnlyAnEditedDate) {
    qb::Article a;
    a.id = "a1";
    a.title = "Harbour";
    a.publishedAt = "2024-03-14T05:00:00.000Z";
    app.setArticle(std::move(a), {});
    EXPECT_EQ(app.dateText, "2024-03-14");
    const std::int32_t r = app.articleRevision;
    // Other boxes edited: the stored date stays as it was.
    qb::app::applyMetadataEdits(app, false, true, false);
    EXPECT_EQ(app.article->publishedAt, "2024-03-14T05:00:00.000Z");
    // Typed over and back: still the stored date.
    app.dateText = "2024-03-14";
    qb::app::applyMetadataEdits(app, false, false, true);
    EXPECT_EQ(app.article->publishedAt, "2024-03-14T05:00:00.000Z");
    EXPECT_FALSE(qb::app::dateBoxRefused(app));
    app.dateText = "2024-03-20";
    qb::app::applyMetadataEdits(app, false, false, true);
    EXPECT_EQ(app.article->publishedAt, "2024-03-20T00:00:00.000Z");
    // Three calls with one flag each make three revisions, including the one that left the stored
    // date as it was.
    EXPECT_EQ(app.articleRevision, r + 3);
    // Text that cannot be read as a date clears the stored date. An emptied box stores the same
    // empty value, so dateBoxRefused is what tells the two apart.
    app.dateText = "next week";
    qb::app::applyMetadataEdits(app, false, false, true);
    EXPECT_EQ(app.article->publishedAt, "");
    EXPECT_TRUE(qb::app::dateBoxRefused(app));
    app.dateText = "";
    qb::app::applyMetadataEdits(app, false, false, true);
    EXPECT_FALSE(qb::app::dateBoxRefused(app));
    // Another article brings its own date into the box.
    qb::Article b;
    b.id = "b1";
    // Half an hour before midnight UTC: the box takes the day from the stamp and does not shift it
    // to a local time zone.
    b.publishedAt = "2023-12-31T23:30:00.000Z";
    app.setArticle(std::move(b), {});
    EXPECT_EQ(app.dateText, "2023-12-31");
}

TEST_F(DetailsEditTest, TheFileNameLineFollowsTitleFormatAndSettings) {
    EXPECT_EQ(qb::app::outputFileName(app), "");
    EXPECT_FALSE(qb::app::suggestedExportName(app).has_value());
    load();
    EXPECT_EQ(qb::app::outputFileName(app), "Harbour.epub");
    // A title written straight into the article raises no revision, so the line keeps the old name
    // until applyMetadataEdits runs.
    app.article->title = "Quay";
    EXPECT_EQ(qb::app::outputFileName(app), "Harbour.epub");  // not edited through the column
    qb::app::applyMetadataEdits(app, false, true);
    EXPECT_EQ(qb::app::outputFileName(app), "Quay.epub");
    // The format needs no such call: the extension follows exportFormat at once.
    app.exportFormat = 3;
    EXPECT_EQ(qb::app::outputFileName(app), "Quay.md");
    EXPECT_EQ(app.article->title, "Quay");
    // The template changes the name once markSettingsDirty has announced it: "{title} x" with the
    // title Quay and Markdown gives "Quay x.md".
    app.settings.filename.template_ = "{title} x";
    app.markSettingsDirty(false);
    EXPECT_EQ(qb::app::outputFileName(app), "Quay x.md");
    EXPECT_EQ(qb::app::suggestedExportName(app), "Quay x.md");
}

TEST_F(DetailsEditTest, TurningImagesOnFetchesThemOnceWhenMissing) {
    app.settings.includeImages = false;
    load(2);
    EXPECT_TRUE(app.jobs.empty());
    std::vector<std::function<void()>> bodies;
    // Keeps the job's body instead of running it, so the job stays in the list while the second
    // flag change is checked.
    app.launchThread = [&bodies](std::function<void()> body) { bodies.push_back(std::move(body)); };

    // The setting is changed first, as buildFlagsChanged reacts to the value it finds.
    app.settings.includeImages = true;
    const std::int32_t settingsRevision = app.settingsRevision;
    qb::app::buildFlagsChanged(app);
    EXPECT_TRUE(app.settingsDirty);
    EXPECT_EQ(app.settingsRevision, settingsRevision + 1);
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs[0]->name, "Fetch 2 images");
    qb::app::buildFlagsChanged(app);  // the images job runs: nothing more
    EXPECT_EQ(app.jobs.size(), 1u);

    // Joining ends the held work before drain pumps, and the pumps then take the finished job off
    // the list.
    std::thread(std::move(bodies[0])).join();
    apptest::drain(app);
    EXPECT_TRUE(app.imagesReady);
    qb::app::buildFlagsChanged(app);  // ready: nothing more
    EXPECT_TRUE(app.jobs.empty());
    EXPECT_TRUE(app.toasts.empty());
}

// Two images are missing here, which outside pack mode would start a fetch. With a pack present
// and shown, the change is saved as a dirty setting and a toast asks for a new build.
TEST_F(DetailsEditTest, InPackModeAFlagChangeOnlyReminds) {
    app.settings.includeImages = false;
    load(2);
    app.packWizard.pack = qb::Pack{};
    app.packWizard.showPack = true;
    app.settings.includeImages = true;
    qb::app::buildFlagsChanged(app);
    EXPECT_TRUE(app.jobs.empty());
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].kind, 0);
    EXPECT_EQ(app.toasts[0].text, "pack: build the pack again (step 4) to apply this.");
    EXPECT_TRUE(app.settingsDirty);
}

// The odd font size must give way to the preset's own value, while the custom CSS has to outlive
// all four presets in a row. Each choice raises the settings revision by one.
TEST_F(DetailsEditTest, APresetReplacesTheStyleButKeepsTheCustomCss) {
    app.settings.style.customCss = "p { color: black; }";
    app.settings.style.fontSizePercent = 137;
    for (std::int32_t preset = 0; preset < 4; ++preset) {
        const std::int32_t revision = app.settingsRevision;
        qb::app::choosePreset(app, preset);
        const qb::StyleSettings& expected = qb::output::presetStyle(preset);
        EXPECT_EQ(static_cast<int>(app.settings.style.preset), preset);
        EXPECT_EQ(app.settings.style.fontSizePercent, expected.fontSizePercent);
        EXPECT_EQ(app.settings.style.lineHeight, expected.lineHeight);
        EXPECT_EQ(app.settings.style.customCss, "p { color: black; }");
        EXPECT_EQ(app.settingsRevision, revision + 1);
    }
}

}  // namespace
