// The pack wizard's state without a window: the progress line, the page rule and totals,
// the root step, the limits kept in step with the settings, and the candidate list's edits.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "../app_test_support.h"
#include "app/core/app.h"
#include "app/core/pack/pack_edits.h"
#include "app/core/pack/pack_wizard.h"
#include "core/helpers.h"
#include "output/reading_estimate.h"
#include "store/data_dir_fixture.h"

namespace {

using qb::app::App;
using qb::app::JobKind;

// The key also serves as title and URL tail, so one string lets a test find the page, match it
// with a filter and tell it apart in a failure. The page starts without an article, and tests that
// need word or image counts attach one.
qb::PackPage page(const std::string& key, bool selected, qb::PackPageState state = qb::PackPageState::queued) {
    qb::PackPage p;
    p.candidate.key = key;
    p.candidate.title = key;
    p.candidate.url = "https://en.wikipedia.org/wiki/" + key;
    p.candidate.selected = selected;
    p.state = state;
    return p;
}

// The word count is stored directly and the body holds the same number of words, so totals and
// reading estimates work from matching data. Each image gets its own URL, so no two are
// duplicates.
qb::Article words(int n, int images) {
    qb::Article a;
    a.id = "x";
    a.title = "T";
    std::string body;
    for (int i = 0; i < n; ++i) body += "word ";
    a.bodyHtml = "<p>" + body + "</p>";
    a.wordCount = n;
    for (int i = 0; i < images; ++i) a.images.push_back({"https://img/" + std::to_string(i) + ".png", ""});
    return a;
}

// The first page becomes the root. Its key is copied before the vector is moved into the pack,
// because the moved-from vector can no longer be relied on. An empty list gives an empty root key.
qb::Pack packOf(std::vector<qb::PackPage> pages, int maxArticles = 20) {
    qb::Pack p;
    p.id = "p1";
    p.rootKey = pages.empty() ? "" : pages.front().candidate.key;
    p.limits.maxArticles = maxArticles;
    p.pages = std::move(pages);
    return p;
}

class PackWizardTest : public storetest::DataDirTest {
protected:
    App app;
    App& a = app;

    // Every pack starts with an output file set, so a test can tell an accepted edit, which drops
    // the file, from a refused one, which leaves it.
    void setPack(qb::Pack pack) {
        a.packWizard.pack = std::move(pack);
        a.packWizard.file = qb::OutputFile{};
    }
    // The root is counted too, so a pack with only its root selected gives 1. A pack must be set
    // first, since the optional is dereferenced without a check.
    int selected() const {
        int n = 0;
        for (const auto& p : a.packWizard.pack->pages) n += p.candidate.selected;
        return n;
    }
    std::string lastToast() const { return a.toasts.empty() ? "" : a.toasts.back().text; }
};

TEST(PackProgressLine, JoinsCountsItemAndMessage) {
    struct Case {
        int done, total;
        const char* item;
        const char* message;
        const char* line;
    } cases[] = {
        {3, 20, "Steam engine", "", "scanned 3 / 20 - Steam engine"},
        {0, 1, "", "message", "scanned 0 / 1 (message)"},
        {0, 1, "", "", "scanned 0 / 1"},
        {-1, 2, "A", "b", "scanned -1 / 2 - A (b)"},
    };
    // The counts are printed as given: -1 is not clamped. The item follows a dash, the message
    // goes in brackets, and an empty part leaves no separator behind.
    for (const Case& c : cases) {
        qb::PackProgress p;
        p.done = c.done;
        p.total = c.total;
        p.item = c.item;
        p.message = c.message;
        EXPECT_EQ(qb::app::packProgressLine("scanned", p), c.line);
    }
}

TEST_F(PackWizardTest, TotalsCountIncludedPagesAndCapImagesByThePackLimit) {
    // A page counts as included when it is selected or already done. Root, Failed and Queued are
    // selected and the unselected one is done, which gives 4; only the skipped page is left out.
    qb::Pack pack = packOf({page("Root", true, qb::PackPageState::done), page("Failed", true, qb::PackPageState::failed),
                            page("Unselected but done", false, qb::PackPageState::done),
                            page("Queued", true), page("Skipped", false, qb::PackPageState::skipped)});
    pack.pages[0].article = words(300, 5);
    pack.pages[2].article = words(100, 1);
    pack.limits.maxImagesPerArticle = 2;
    const qb::app::PackTotals t = qb::app::packTotals(pack, app);
    EXPECT_EQ(t.included, 4);
    EXPECT_EQ(t.failed, 1);
    EXPECT_EQ(t.articles, 2);
    EXPECT_EQ(t.words, 400);
    EXPECT_EQ(t.images, 3);  // min(2, 5) + min(2, 1)
    // Pages are estimated for each article and then summed, so the expected value is built the
    // same way and not from one estimate over 400 words.
    EXPECT_EQ(t.pages, qb::output::readingEstimate(*pack.pages[0].article, app.settings.style).pages +
                           qb::output::readingEstimate(*pack.pages[2].article, app.settings.style).pages);
    // A limit of zero means no images at all, not an unlimited number.
    pack.limits.maxImagesPerArticle = 0;
    EXPECT_EQ(qb::app::packTotals(pack, app).images, 0);
}

TEST_F(PackWizardTest, WizardTotalsAreComputedAgainOnlyAfterAChange) {
    qb::Pack pack = packOf({page("Root", true, qb::PackPageState::done)});
    pack.pages[0].article = words(10, 0);
    setPack(pack);
    // This first call fills the stored totals that the following steps try to make stale.
    EXPECT_EQ(qb::app::wizardTotals(app).words, 10);
    // A change that does not raise the revision is not seen: the totals are not made each frame.
    a.packWizard.pack->pages[0].article->wordCount = 99;
    EXPECT_EQ(qb::app::wizardTotals(app).words, 10);
    // Raising the revision is how an edit announces itself: the word count of 99 was already in
    // the pack, but shows only now.
    ++a.packWizard.revision;
    EXPECT_EQ(qb::app::wizardTotals(app).words, 99);
    a.packWizard.pack->pages[0].article->wordCount = 7;
    app.markSettingsDirty(false);  // the style decides the pages
    EXPECT_EQ(qb::app::wizardTotals(app).words, 7);
    a.packWizard.pack->pages[0].article->wordCount = 8;
    // A different pack id also forces new totals, even with the revision unchanged, so replacing
    // the pack cannot show the numbers of the one before.
    a.packWizard.pack->id = "another";
    EXPECT_EQ(qb::app::wizardTotals(app).words, 8);
}

TEST_F(PackWizardTest, RootFromATypedTitleOrUrl) {
    struct Case {
        const char* input;
        const char* language;
        const char* key;
        const char* url;
        const char* rootLanguage;
    } cases[] = {
        {"steam_engine", " DE ", "Steam engine", "https://de.wikipedia.org/wiki/Steam_engine", "de"},
        {"Steam engine", "   ", "Steam engine", "https://en.wikipedia.org/wiki/Steam_engine", "en"},
        {"https://fr.wikipedia.org/wiki/Locomotive", "de", "Locomotive", "https://fr.wikipedia.org/wiki/Locomotive", "fr"},
    };
    // All cases run on the same wizard, so each must overwrite the root left by the one before.
    // The language is trimmed and lowercased, so " DE " gives "de"; a blank one falls back to
    // "en"; and the host of a full URL wins over the language field, so "fr" beats "de".
    for (const Case& c : cases) {
        a.packWizard.wikiInput = c.input;
        a.packWizard.wikiLanguage = c.language;
        EXPECT_EQ(qb::app::setPackRoot(app), "") << c.input;
        EXPECT_TRUE(a.packWizard.hasRoot);
        EXPECT_EQ(a.packWizard.rootKind, qb::PackKind::wikipedia);
        EXPECT_EQ(a.packWizard.rootKey, c.key);
        EXPECT_EQ(a.packWizard.rootTitle, c.key);
        EXPECT_EQ(a.packWizard.rootUrl, c.url);
        EXPECT_EQ(a.packWizard.rootLanguage, c.rootLanguage);
    }
    // The loop left a root set, so the flag is cleared by hand to show that a refused input does
    // not set it again.
    a.packWizard.hasRoot = false;
    a.packWizard.wikiInput = "   ";
    EXPECT_EQ(qb::app::setPackRoot(app), "Type a Wikipedia article URL or title.");
    EXPECT_FALSE(a.packWizard.hasRoot);
}

TEST_F(PackWizardTest, RootFromTheCurrentArticle) {
    a.packWizard.fromCurrentArticle = true;
    EXPECT_EQ(qb::app::setPackRoot(app), "Load an article first.");
    qb::Article article = words(5, 0);
    article.id = "art1";
    article.title = "Harbour";
    // An article without a language gets "en" as the root language.
    article.language = "";
    article.sourceUrl = "https://example.org/harbour?utm_source=x";
    app.article = article;
    EXPECT_EQ(qb::app::setPackRoot(app), "");
    EXPECT_EQ(a.packWizard.rootKind, qb::PackKind::web);
    // The key drops the utm_source parameter so that the same page is recognised under different
    // tracking links, while the root URL keeps the address exactly as loaded.
    EXPECT_EQ(a.packWizard.rootKey, "https://example.org/harbour");
    EXPECT_EQ(a.packWizard.rootUrl, article.sourceUrl);
    EXPECT_EQ(a.packWizard.rootLanguage, "en");
    ASSERT_TRUE(a.packWizard.rootArticle);
    EXPECT_EQ(a.packWizard.rootArticle->title, "Harbour");
    // Without a source URL the article id takes over as the key, here "art1", and the root URL
    // becomes empty instead of keeping the earlier address.
    app.article->sourceUrl.clear();
    EXPECT_EQ(qb::app::setPackRoot(app), "");
    EXPECT_EQ(a.packWizard.rootKey, "art1");
    EXPECT_EQ(a.packWizard.rootUrl, "");
}

TEST_F(PackWizardTest, NewPackKeepsThePackOutput) {
    setPack(packOf({page("Root", true)}));
    a.packWizard.step = 4;
    a.packWizard.hasRoot = true;
    a.packWizard.scanStatus = "s";
    a.packWizard.buildStatus = "b";
    a.packWizard.issues = {{"k", "t", "r"}};
    // The value 7 exists only in the settings, so finding it in the wizard afterwards shows that a
    // reset reloads the limits from there.
    app.settings.packLimits.maxArticles = 7;
    qb::app::resetPackWizard(app);
    EXPECT_EQ(a.packWizard.step, 0);
    EXPECT_FALSE(a.packWizard.hasRoot);
    EXPECT_TRUE(a.packWizard.scanStatus.empty() && a.packWizard.buildStatus.empty() && a.packWizard.issues.empty());
    EXPECT_EQ(a.packWizard.limits.maxArticles, 7);
    EXPECT_TRUE(a.packWizard.pack && a.packWizard.file);
}

TEST_F(PackWizardTest, SettingsLimitsReachTheWizardOnlyAtRootOrScan) {
    // These two carry the last settings limits seen from one sync call to the next, so a change in
    // the settings can be told from an edit in the wizard.
    qb::PackLimits seen;
    bool seenSet = false;
    app.settings.packLimits.maxArticles = 30;
    qb::app::syncPackLimits(app, seen, seenSet);
    EXPECT_EQ(a.packWizard.limits.maxArticles, 30);
    a.packWizard.step = 1;
    a.packWizard.limits.maxArticles = 12;  // edited in step 2
    qb::app::syncPackLimits(app, seen, seenSet);
    EXPECT_EQ(a.packWizard.limits.maxArticles, 12);
    // A change to any one setting copies the whole set: only the depth changed, yet the 12 typed
    // in the wizard goes back to 30.
    app.settings.packLimits.depth = 2;
    qb::app::syncPackLimits(app, seen, seenSet);
    EXPECT_EQ(a.packWizard.limits.maxArticles, 30);
    EXPECT_EQ(a.packWizard.limits.depth, 2);
    // From this step on the wizard keeps its own limits, so the new depth of 0 is not taken over
    // and 2 stays.
    a.packWizard.step = 2;
    app.settings.packLimits.depth = 0;
    qb::app::syncPackLimits(app, seen, seenSet);
    EXPECT_EQ(a.packWizard.limits.depth, 2);
}

TEST_F(PackWizardTest, ClampKeepsEveryLimitInItsRange) {
    qb::PackLimits l;
    // Each value lies just outside its range and must land on the nearest end, for example 51
    // images on 50.
    l.maxArticles = 0;
    l.maxImagesPerArticle = 51;
    l.maxTotalEpubSizeMB = 501;
    l.requestDelayMs = -1;
    qb::app::clampPackLimits(l);
    EXPECT_EQ(l.maxArticles, 1);
    EXPECT_EQ(l.maxImagesPerArticle, 50);
    EXPECT_EQ(l.maxTotalEpubSizeMB, 500);
    EXPECT_EQ(l.requestDelayMs, 0);
    // These values are allowed as they are and must pass unchanged, including zero images.
    l = {};
    l.maxArticles = 500;
    l.maxImagesPerArticle = 0;
    l.maxTotalEpubSizeMB = 1;
    l.requestDelayMs = 10000;
    qb::app::clampPackLimits(l);
    EXPECT_EQ(l.maxArticles, 500);
    EXPECT_EQ(l.maxImagesPerArticle, 0);
    EXPECT_EQ(l.maxTotalEpubSizeMB, 1);
    EXPECT_EQ(l.requestDelayMs, 10000);
}

TEST_F(PackWizardTest, SelectAllStopsAtTheLimitAndFollowsTheFilter) {
    std::vector<qb::PackPage> pages;
    // 18 of 23 pages are selected and the limit is 20, so two places are free. They go to the
    // first unselected pages in list order, indexes 18 and 19, and 3 pages are left over for the
    // message.
    for (int i = 0; i < 18; ++i) pages.push_back(page("S" + std::to_string(i), true));
    for (int i = 0; i < 5; ++i) pages.push_back(page("Free " + std::to_string(i), false));
    setPack(packOf(pages, 20));
    const int revision = a.packWizard.revision;
    EXPECT_TRUE(qb::app::selectAllCandidates(app));
    EXPECT_EQ(selected(), 20);
    EXPECT_TRUE(a.packWizard.pack->pages[18].candidate.selected && a.packWizard.pack->pages[19].candidate.selected);
    EXPECT_FALSE(a.packWizard.pack->pages[20].candidate.selected);
    EXPECT_EQ(lastToast(), "3 page(s) not selected: the limit is 20.");
    EXPECT_FALSE(a.packWizard.file);
    // The whole bulk edit raises the revision once, not once per page.
    EXPECT_EQ(a.packWizard.revision, revision + 1);

    setPack(packOf({page("Root", true), page("Alpha", false), page("beta", false), page("ALPHABET", false)}));
    // The filter is trimmed and ignores case, so it matches Alpha and ALPHABET but not beta. With
    // the root already selected, that makes 3.
    a.packWizard.filter = "  alpha ";
    qb::app::selectAllCandidates(app);
    EXPECT_EQ(selected(), 3);
    EXPECT_FALSE(a.packWizard.pack->pages[2].candidate.selected);
    // A filter of only spaces matches every page, so beta is picked up as well and the count
    // reaches 4.
    a.packWizard.filter = "   ";
    EXPECT_TRUE(qb::app::selectAllCandidates(app));  // nothing left to change: still a change
    EXPECT_FALSE(a.packWizard.file);
    EXPECT_EQ(selected(), 4);
}

TEST_F(PackWizardTest, SelectNoneAndRemoveNeverTouchTheRoot) {
    setPack(packOf({page("Root", true), page("A", true), page("B", true)}));
    // Clearing the selection skips the root, which is why one page stays selected.
    qb::app::selectNoCandidates(app);
    EXPECT_EQ(selected(), 1);
    EXPECT_TRUE(a.packWizard.pack->pages[0].candidate.selected);
    qb::app::removeCandidate(app, "A");
    qb::app::removeCandidate(app, "B");
    ASSERT_EQ(a.packWizard.pack->pages.size(), 1u);
    EXPECT_EQ(a.packWizard.pack->pages[0].candidate.key, "Root");
}

TEST_F(PackWizardTest, ACheckAtTheLimitIsRefused) {
    setPack(packOf({page("Root", true), page("A", true), page("B", false)}, 2));
    EXPECT_FALSE(qb::app::setCandidateSelected(app, "B", true));
    EXPECT_EQ(lastToast(), "The limit is 2 pages. Clear a page first, or raise \"max articles\" in step 2.");
    EXPECT_TRUE(a.packWizard.file);  // a refusal changes nothing
    // The root uses one of the two places, so clearing A brings the count down to 1 and leaves
    // room for B.
    EXPECT_TRUE(qb::app::setCandidateSelected(app, "A", false));
    EXPECT_TRUE(qb::app::setCandidateSelected(app, "B", true));
    EXPECT_EQ(selected(), 2);
}

TEST_F(PackWizardTest, PagesAddedByHand) {
    qb::Pack pack = packOf({page("Root", true)}, 2);
    // The host of the root URL decides which Wikipedia a typed title belongs to, so the title
    // below resolves to the German one.
    pack.rootUrl = "https://de.wikipedia.org/wiki/Root";
    setPack(pack);
    a.packWizard.addPageInput = "   ";
    EXPECT_FALSE(qb::app::addPackPageByHand(app));
    EXPECT_EQ(lastToast(), "Type a title or a URL.");
    // The title is normalised for the key, with a capital first letter and spaces for underscores,
    // while the URL keeps the underscore.
    a.packWizard.addPageInput = "dampf_maschine";
    EXPECT_TRUE(qb::app::addPackPageByHand(app));
    // This reference points into the page vector, so it is read before the next add, which may
    // reallocate the vector.
    const qb::PackCandidate& added = a.packWizard.pack->pages.back().candidate;
    EXPECT_EQ(added.key, "Dampf maschine");
    EXPECT_EQ(added.url, "https://de.wikipedia.org/wiki/Dampf_maschine");
    EXPECT_TRUE(added.manual && added.selected);
    EXPECT_EQ(added.depth, 1);
    EXPECT_TRUE(a.packWizard.addPageInput.empty());
    EXPECT_FALSE(a.packWizard.file);

    // Root and the page just added fill the limit of 2. The new page still joins the list and the
    // call succeeds, but it stays unselected.
    a.packWizard.addPageInput = "Third";
    EXPECT_TRUE(qb::app::addPackPageByHand(app));
    EXPECT_EQ(lastToast(), "Added, but not selected: the limit is 2.");
    EXPECT_FALSE(a.packWizard.pack->pages.back().candidate.selected);

    // Clearing this page frees a place, so the repeated title below can be selected without
    // passing the limit.
    qb::app::setCandidateSelected(app, "Dampf maschine", false);
    a.packWizard.addPageInput = "third";  // parsed to the same key: selects it
    EXPECT_TRUE(qb::app::addPackPageByHand(app));
    EXPECT_EQ(lastToast(), "\"Third\" is already in the list.");
    ASSERT_EQ(a.packWizard.pack->pages.size(), 3u);
    EXPECT_TRUE(a.packWizard.pack->pages.back().candidate.selected);

    a.packWizard.addPageInput = "Talk:Nothing";
    EXPECT_FALSE(qb::app::addPackPageByHand(app));
    EXPECT_EQ(lastToast(), "This is not a Wikipedia article title or URL.");
    // Rejected text stays in the input field, unlike an accepted entry, which empties it.
    EXPECT_EQ(a.packWizard.addPageInput, "Talk:Nothing");
}

TEST_F(PackWizardTest, WebPackPagesAddedByHandLoseTrackingKeys) {
    qb::Pack pack = packOf({page("https://example.org/", true)});
    // In a web pack the input is read as a URL and not as an article title.
    pack.kind = qb::PackKind::web;
    setPack(pack);
    // The missing scheme is filled in as https and only the tracking parameter is dropped; id=3
    // stays, since it is part of what names the page.
    a.packWizard.addPageInput = "example.org/story?utm_source=feed&id=3";
    EXPECT_TRUE(qb::app::addPackPageByHand(app));
    EXPECT_EQ(a.packWizard.pack->pages.back().candidate.key, "https://example.org/story?id=3");
    // Without utm_medium this gives the same key as the page above, so the call succeeds but the
    // list stays at two pages.
    a.packWizard.addPageInput = "https://example.org/story?id=3&utm_medium=x";
    EXPECT_TRUE(qb::app::addPackPageByHand(app));
    EXPECT_EQ(a.packWizard.pack->pages.size(), 2u);
    a.packWizard.addPageInput = "not a url at all";
    EXPECT_FALSE(qb::app::addPackPageByHand(app));
    EXPECT_EQ(lastToast(), "Type a full http(s) URL.");
}

// While a pack job runs, its result replaces the pack: an edit made meanwhile would be lost,
// so every edit is refused until it ends.
TEST_F(PackWizardTest, EditsWaitForARunningPackJob) {
    setPack(packOf({page("Root", true), page("A", false), page("B", true)}));
    // The job thread reads and writes these flags through references, so they are atomic and the
    // job must end before the test returns.
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    app.startJob(JobKind::Pack, "Build held", [&](qb::app::JobCtx&) {
        started = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    // The edits below mean something only once the job is really running, so the test waits for
    // its signal first.
    ASSERT_TRUE(apptest::waitFor(started));
    EXPECT_TRUE(qb::app::packEditsLocked(app));
    // The input is a valid title, so the refusal further down comes from the lock and not from an
    // empty field.
    a.packWizard.addPageInput = "New page";
    EXPECT_FALSE(qb::app::selectAllCandidates(app));
    EXPECT_FALSE(qb::app::selectNoCandidates(app));
    EXPECT_FALSE(qb::app::setCandidateSelected(app, "A", true));
    EXPECT_FALSE(qb::app::removeCandidate(app, "B"));
    EXPECT_FALSE(qb::app::addPackPageByHand(app));
    // Root and B are still selected, and both the page list and the output file are untouched: a
    // refused edit has no partial effect.
    EXPECT_EQ(selected(), 2);
    EXPECT_EQ(a.packWizard.pack->pages.size(), 3u);
    EXPECT_TRUE(a.packWizard.file);
    // The job loops until it sees this flag, so it must be set before the drain.
    release = true;
    apptest::drain(app);
    EXPECT_FALSE(qb::app::packEditsLocked(app));
    // The same removal that was refused during the job now goes through.
    EXPECT_TRUE(qb::app::removeCandidate(app, "B"));
}

}  // namespace
