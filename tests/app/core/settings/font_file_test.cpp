// Choosing the custom font: a file that cannot be baked is refused with the reason in the log and
// a toast, and the font in use stays the choice; a real font becomes it.
#include "app/core/settings/font_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../app_test_support.h"
#include "app/core/app.h"
#include "store/data_dir_fixture.h"
#include "support/stuck_fifo.h"

namespace {

using qb::app::App;
using qb::app::FontFileProblem;

const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FontChoice : public storetest::DataDirTest {
protected:
    // A skip in SetUp() keeps the test body from running, so the tests can read kSans without
    // checking for it.
    void SetUp() override {
        if (!std::filesystem::exists(kSans)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    }
};

TEST_F(FontChoice, AFileThatIsNoFontIsRefusedWithTheReason) {
    const std::string font = qbtest::readAll(kSans);
    put("notes.ttf", "this is not a font at all, just words");
    // The first half of a real font begins like a valid one, so a look at the first bytes alone
    // would not refuse it.
    put("cut.ttf", font.substr(0, font.size() / 2));
    put("empty.otf", "");
    // Opening a pipe for reading can block until a writer comes, so the check has to see the file
    // type before it opens the path.
    qbtest::StuckFifo fifo(at("pipe.ttf"));
    // Just over the bound; sparse, so nothing is written.
    const std::string huge = at("huge.ttf").string();
    put("huge.ttf", "");
    // One byte above the limit is the smallest size that must be refused.
    std::filesystem::resize_file(huge, qb::app::kMaxFontFileBytes + 1);
    struct Case {
        std::string path;
        FontFileProblem problem;
        std::string why;
    };
    const Case cases[] = {
        {at("notes.ttf").string(), FontFileProblem::notFont, "not a font file"},
        {at("cut.ttf").string(), FontFileProblem::notFont, "not a font file"},
        {at("empty.otf").string(), FontFileProblem::notFont, "not a font file"},
        {fifo.str(), FontFileProblem::notRegular, "not a regular file"},
        {dir.str(), FontFileProblem::notRegular, "not a regular file"},
        {at("missing.ttf").string(), FontFileProblem::unreadable, "the file cannot be read"},
        {huge, FontFileProblem::tooLarge, "larger than 64.00 MB"},
    };
    App app;
    app.uiPrefs.custom_font_path = kSans;  // the font in use
    app.fontsDirty = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(qb::app::checkFontFile(c.path), c.problem);
        // Emptied for each case so that the count of one below belongs to this refusal. The log is
        // left to grow, since each line names its own path.
        app.toasts.clear();
        EXPECT_FALSE(qb::app::chooseCustomFont(app, c.path));
        const std::string said = "Cannot use the font " + c.path + ": " + c.why + ".";
        ASSERT_EQ(app.toasts.size(), 1u);
        EXPECT_EQ(app.toasts[0].text, said);
        EXPECT_EQ(app.toasts[0].kind, 2);
        EXPECT_TRUE(apptest::logHas(app, said));
        EXPECT_EQ(app.uiPrefs.custom_font_path, kSans);
        // These flags stay clear because nothing changed: there is no font to bake again and no
        // preference to save.
        EXPECT_FALSE(app.fontsDirty);
        EXPECT_FALSE(app.prefsDirty);
    }
    // Covers both checkFontFile() and chooseCustomFont(), as each was given the pipe in the loop.
    EXPECT_FALSE(fifo.readerWaited());
}

TEST_F(FontChoice, ARealFontBecomesTheCustomFont) {
    put("copy.ttf", qbtest::readAll(kSans));
    App app;
    app.fontsDirty = false;
    // kSans is checked where it lies, but the copy is chosen, so the stored path must be the one
    // passed in.
    EXPECT_EQ(qb::app::checkFontFile(kSans), FontFileProblem::none);
    EXPECT_TRUE(qb::app::chooseCustomFont(app, at("copy.ttf").string()));
    EXPECT_EQ(app.uiPrefs.custom_font_path, at("copy.ttf").string());
    EXPECT_TRUE(app.fontsDirty);
    EXPECT_TRUE(app.prefsDirty);
    EXPECT_TRUE(app.toasts.empty());
}

}  // namespace
