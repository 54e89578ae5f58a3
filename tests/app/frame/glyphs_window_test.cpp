// Every character of Chinese, Hindi, Hebrew and Arabic articles is drawn by the real window under
// Xvfb, at interface scale 100 % and 150 % and after a live switch between them: each article's
// address is pasted (offered on the clipboard, as a browser's address bar copies it) and fetched
// from a server on loopback, and every text of the frame
// that shows it (title, author and tags boxes, preview, library and pack rows, log) has no
// character the fonts could not draw. Screenshots of each are kept. With room in the font atlas
// for few characters, what each new article shows draws, and so does an old one shown again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/helpers.h"
#include "core/utf8_codec.h"
#include "store/library_store.h"
#include "store/pack_store.h"
#include "support/http_server.h"
#include "support/pack_samples.h"
#include "support/ui_session.h"
#include "support/x_selection_owner.h"

namespace fs = std::filesystem;
using namespace qbtest;

namespace {

struct Story {
    std::string name;
    std::string lang;
    std::string dir;
    std::string title;
    std::string author;
    std::string tag;
    std::vector<std::string> paragraphs;
};

// A news story with 屏 in its title and 浏, 辑 and 屉 (none in ImGui's common Chinese list) in its
// author and text; Hindi with vowel signs, viramas and a nukta; Hebrew; Arabic with tanween.
const Story kStories[] = {
    {"chinese", "zh", "ltr", "新款折叠屏手机今日发布", "科技频道编辑", "数码",
     {"本报讯 今天上午，一家国内手机厂商在北京发布了新款折叠屏手机。这款手机展开后的屏幕达到八英寸，"
      "可以同时打开两个浏览器窗口。",
      "发布会上，工作人员演示了文档编辑和视频剪辑功能。用户只需从屏幕边缘拉出抽屉式菜单，就能在应用之间快速切换。",
      "编辑点评：折叠屏产品的价格仍然偏高，但浏览网页和阅读电子书的体验已经明显改善。"}},
    {"hindi", "hi", "ltr", "दिल्ली में मानसून की पहली बारिश", "प्रिया शर्मा", "मौसम",
     {"राजधानी में आज सुबह मानसून की पहली बारिश हुई। कई इलाकों में सड़कों पर पानी भर गया और यातायात धीमा रहा।",
      "मौसम विभाग के अनुसार अगले तीन दिनों तक हल्की से मध्यम बारिश जारी रहेगी। किसानों ने इस ख़बर का स्वागत किया है।"}},
    {"hebrew", "he", "rtl", "הספרייה העירונית נפתחת מחדש", "דנה לוי", "תרבות",
     {"אחרי שנתיים של שיפוצים, הספרייה העירונית פותחת את שעריה מחדש ביום ראשון הקרוב.",
      "באולם הקריאה החדש יש מקום למאה קוראים, ופינת ילדים עם ספרים בעברית, בערבית ובאנגלית."}},
    {"arabic", "ar", "rtl", "افتتاح مكتبة جديدة في وسط المدينة", "أحمد حسن", "ثقافة",
     {"افتتحت البلدية صباح اليوم مكتبة عامة جديدة في وسط المدينة، تضم أكثر من عشرين ألف كتاب.",
      "وقال مدير المكتبة إن القاعة مفتوحة للجميع من الساعة التاسعة صباحاً حتى المساء."}},
};

// A story of n different Chinese characters from first on: its title, author and tag are the
// first of them; its paragraphs hold them all, from the last back and in another order, so that
// no line of the preview starts as one of those boxes does.
Story chineseStory(const std::string& name, char32_t first, std::size_t n) {
    std::vector<std::string> characters(n);
    for (std::size_t i = 0; i < n; ++i) qb::detail::appendUtf8(characters[i], first + static_cast<char32_t>(i));
    const auto join = [&](std::size_t from, std::size_t count) {
        std::string out;
        for (std::size_t i = from; i < from + count; ++i) out += characters[i];
        return out;
    };
    std::string back, odd, even;
    for (std::size_t i = n; i-- > 0;) back += characters[i];
    for (std::size_t i = 0; i < n; ++i) (i % 2 ? odd : even) += characters[i];
    return {name, "zh", "ltr", join(0, 6), join(6, 4), join(10, 2), {back, odd + even}};
}

// Room in the atlas for this many characters beside the interface's, and articles that fill
// it: two of 40 characters each, and one of 60, more than the bound.
constexpr std::size_t kSmallAtlas = 48;
const std::vector<Story>& atlasStories() {
    static const std::vector<Story> stories = {chineseStory("first", 0x5929, 40), chineseStory("second", 0x6C34, 40),
                                               chineseStory("crowded", 0x7F16, 60)};
    return stories;
}

std::string pageOf(const Story& s) {
    std::string html = std::string("<!DOCTYPE html><html lang=\"") + s.lang + "\" dir=\"" + s.dir +
                       "\"><head><meta charset=\"utf-8\"><title>" + s.title + "</title><meta name=\"author\" content=\"" +
                       s.author + "\"><meta property=\"article:tag\" content=\"" + s.tag + "\"></head><body><article><h1>" +
                       s.title + "</h1>";
    for (const std::string& p : s.paragraphs) html += std::string("<p>") + p + "</p>";
    return html + "</article></body></html>";
}

// The stories' titles in the library and as the pages of a stored pack.
void fillDataFolder(const fs::path& data, int scale) {
    fs::create_directories(data);
    ScopedEnv env("QB_DATA_DIR", data.string());
    qb::Pack pack;
    pack.id = qb::newUuid();
    pack.kind = qb::PackKind::wikipedia;
    pack.title = std::string(kStories[1].title) + " / " + kStories[3].title;
    pack.rootKey = kStories[1].title;
    pack.rootUrl = "https://hi.wikipedia.org/wiki/Monsoon";
    int i = 0;
    for (const Story& s : kStories) {
        qb::LibraryEntry entry;
        entry.article.id = qb::newUuid();
        entry.article.title = s.title;
        entry.article.author = s.author;
        entry.article.siteName = "news.example";
        entry.article.sourceUrl = "http://127.0.0.1:9/" + std::string(s.name);
        entry.article.bodyHtml = std::string("<p>") + s.paragraphs[0] + "</p>";
        entry.article.wordCount = 20;
        entry.fileName = std::string(s.name) + ".epub";
        entry.lastFormat = qb::OutputFormat::epub;
        entry.savedAt = entry.updatedAt = "2024-05-0" + std::to_string(9 - i++) + "T09:30:00Z";
        qb::store::saveLibraryEntry(entry, nullptr);
        pack.pages.push_back(articlePage(s.name, s.title, entry.article.sourceUrl, entry.article.bodyHtml));
    }
    pack.createdAt = pack.updatedAt = qb::nowIso8601();
    qb::store::savePack(pack, nullptr);
    writeAll(data / "settings.json", R"({"helperServerEnabled": false, "includeImages": false})");
    writeAll(data / "ui_prefs.json", R"({"toast_seconds": 1.0, "font_scale": )" + std::to_string(scale / 100.0) + "}");
}

struct Fixture {
    std::unique_ptr<XvfbDisplay> display;
    std::unique_ptr<LoopbackHttpServer> site;
    std::unique_ptr<TempDir> work;
    std::map<std::string, std::unique_ptr<UiSession>> sessions;  // by atlas bound and scale
};
Fixture* fx = nullptr;

std::string addressOf(const Story& s) { return fx->site->url(std::string("/story/") + s.name); }

bool inWindow(const UiText& t, const std::string& window) { return t.window.find(window) != std::string::npos; }

// A text drawn by the window (a name or part of one) that equals text, or holds it.
// The text as drawn: whole, or shortened in the middle to fit its column.
bool drawnAs(const std::string& drawn, const std::string& text) {
    if (drawn == text) return true;
    const std::size_t dots = drawn.find("...");
    if (dots == std::string::npos || dots == 0 || dots + 3 == drawn.size()) return false;
    const std::string head = drawn.substr(0, dots), tail = drawn.substr(dots + 3);
    return head.size() + tail.size() < text.size() && text.compare(0, head.size(), head) == 0 &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

const UiText* find(const std::vector<UiText>& texts, const std::string& window, const std::string& text,
                   bool whole = true) {
    for (const UiText& t : texts)
        if (inWindow(t, window) && (whole ? drawnAs(t.text, text) : t.text.find(text) != std::string::npos))
            return &t;
    return nullptr;
}

class Glyphs : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        fx = new Fixture;
        fx->site = std::make_unique<LoopbackHttpServer>();
        fx->site->server().Get(R"(/story/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
            for (const Story& s : kStories)
                if (req.matches[1] == s.name) res.set_content(pageOf(s), "text/html; charset=utf-8");
            for (const Story& s : atlasStories())
                if (req.matches[1] == s.name) res.set_content(pageOf(s), "text/html; charset=utf-8");
        });
        fx->site->start();
        fx->display = std::make_unique<XvfbDisplay>();
        fx->work = std::make_unique<TempDir>();
    }
    static void TearDownTestSuite() {
        delete fx;
        fx = nullptr;
    }
    // Room in the atlas for characters beside the interface's: the window's own, or less.
    virtual std::size_t atlasBound() const { return 0; }
    std::string sessionKey() const {
        return (atlasBound() ? "atlas-" + std::to_string(atlasBound()) + "-" : std::string()) +
               std::to_string(GetParam());
    }

    void SetUp() override {
        if (!fx->display->ok()) GTEST_SKIP() << fx->display->why();
        auto& session = fx->sessions[sessionKey()];
        if (!session) {
            const fs::path data = fx->work->path() / ("data-" + sessionKey());
            fillDataFolder(data, GetParam());
            UiSessionOptions options;
            options.dataDir = data;
            options.shotPrefix = atlasBound() ? "atlas" : "glyphs";
            options.drawnTexts = true;
            if (atlasBound()) options.env["QB_ATLAS_CHARACTERS"] = std::to_string(atlasBound());
            session = std::make_unique<UiSession>(*fx->display, options);
            ASSERT_TRUE(session->running()) << session->output();
            // The log shows only the lines of loaded articles, so that the newest stays in view.
            const std::string filter = session->clickOn("Log", "Filter", "action open_log");
            ASSERT_FALSE(filter.empty());
            ASSERT_TRUE(session->run(filter + "\ntype Loaded:\nclick 700 890"));
            ASSERT_TRUE(session->run("action open_log"));
        }
        ASSERT_TRUE(session->running()) << session->output();
    }

    UiSession& ui() { return *fx->sessions[sessionKey()]; }
    std::string shotName(const std::string& view) { return view + "-" + std::to_string(GetParam()); }

    // Every text of the frame is drawn without a replacement mark.
    static void expectNoneMissing(const std::vector<UiText>& texts) {
        ASSERT_FALSE(texts.empty());
        for (const UiText& t : texts) {
            ASSERT_TRUE(t.missing.has_value()) << t.describe();
            EXPECT_EQ(*t.missing, 0u) << t.describe();
        }
    }

    // Opens or closes the Library and Log windows (their actions switch them).
    void showLists(bool open) {
        const std::vector<UiText> now = ui().texts();
        const auto shown = [&](const char* window) {
            return std::any_of(now.begin(), now.end(), [&](const UiText& t) { return inWindow(t, window); });
        };
        std::string script;
        if (shown("Library") != open) script += "action open_library\n";
        if (shown("Log") != open) script += "action open_log\n";
        ASSERT_TRUE(ui().run(script));
    }

    // The story current in the main window: its title, author and tags boxes and its preview,
    // every character drawn. Alone: once no toast shows, as the toasts of articles loaded before
    // hold characters too.
    void expectStoryDrawn(const Story& s, const std::string& view, const std::string& script, bool alone = false) {
        showLists(false);
        const auto drawnBox = [](const std::vector<UiText>& texts, const std::string& text) {
            return std::any_of(texts.begin(), texts.end(), [&](const UiText& t) { return t.drawn && t.text == text; });
        };
        // A line of the preview starts with bytes of the story's first paragraph.
        const std::string first = s.paragraphs[0];
        const auto preview = [&](const std::vector<UiText>& texts) {
            return std::any_of(texts.begin(), texts.end(), [&](const UiText& t) {
                return t.text.size() > 8 && t.text != s.title && first.find(t.text.substr(0, 9)) != std::string::npos;
            });
        };
        const auto toasted = [](const std::vector<UiText>& now) {
            return std::any_of(now.begin(), now.end(), [](const UiText& t) { return t.window.rfind("##toast", 0) == 0; });
        };
        const auto shown = [&](const std::vector<UiText>& now) {
            return drawnBox(now, s.title) && preview(now) && !(alone && toasted(now));
        };
        // On a busy machine the owner may answer after the window's read of the clipboard gave
        // up: the paste is made again.
        std::vector<UiText> texts;
        for (int attempt = 0; attempt < 3 && !shown(texts); ++attempt)
            texts = ui().textsUntil(shotName(view), shown, 30000, script + "\nmove 700 890");
        expectNoneMissing(texts);
        EXPECT_TRUE(drawnBox(texts, s.title)) << "title box";
        EXPECT_TRUE(drawnBox(texts, s.author)) << "author box";
        EXPECT_TRUE(drawnBox(texts, s.tag)) << "tags box";
        EXPECT_TRUE(preview(texts)) << "preview";
        EXPECT_FALSE(alone && toasted(texts)) << "toasts gone";
    }

    // The log's line of the story and (with rows) the Library's article and pack rows, every
    // character drawn.
    void expectListsDrawn(const Story& s, const std::string& view, bool rows = true) {
        showLists(true);
        std::vector<std::pair<std::string, std::string>> wanted = {{"Log", std::string("Loaded: \"") + s.title + "\""}};
        if (rows) {
            for (const Story& row : kStories) wanted.emplace_back("Library", row.title);
            wanted.emplace_back("Library", std::string(kStories[1].title) + " / " + kStories[3].title);
        }
        const auto absent = [&](const std::vector<UiText>& now) {
            std::string missing;
            for (const auto& [window, text] : wanted)
                if (!find(now, window, text, window != "Log")) missing += " [" + window + ": " + text + "]";
            return missing;
        };
        const std::vector<UiText> texts = ui().textsUntil(
            shotName(view + "-lists"), [&](const std::vector<UiText>& now) { return absent(now).empty(); }, 30000,
            "move 700 890");
        expectNoneMissing(texts);
        EXPECT_EQ(absent(texts), "");
        showLists(false);
    }
};

TEST_P(Glyphs, EveryCharacterOfEachScriptIsDrawnWhereverItShows) {
    for (const Story& s : kStories) {
        SCOPED_TRACE(s.name);
        {
            // Offered until the article is there: the read happens in the window's own time.
            XSelectionOwner owner(fx->display->name(), {{"UTF8_STRING", addressOf(s)}});
            expectStoryDrawn(s, s.name, "action paste");
        }
        expectListsDrawn(s, s.name);
    }
}

TEST_P(Glyphs, TheCharactersStayDrawnAfterALiveScaleSwitch) {
    const std::string other = GetParam() == 100 ? "150%" : "100%";
    const std::string back = std::to_string(GetParam()) + "%";
    const auto switchTo = [&](const std::string& choice) {
        const std::string at = ui().clickOn("Settings", choice, "action open_settings");
        ASSERT_FALSE(at.empty());
        const std::vector<UiText> shown = ui().texts();
        const UiText* button = find(shown, "Settings", choice);
        ASSERT_NE(button, nullptr);
        const float before = button->rect[3] - button->rect[1];
        // The texts grow or shrink once the new fonts are in.
        const auto grown = [&](const std::vector<UiText>& now) {
            const UiText* moved = find(now, "Settings", choice);
            return moved && std::abs((moved->rect[3] - moved->rect[1]) - before) > 2;
        };
        ASSERT_TRUE(grown(ui().textsUntil(shotName("settings"), grown, 30000, at)));
        ASSERT_TRUE(ui().run("action open_settings"));
    };
    const Story& chinese = kStories[0];
    {
        XSelectionOwner owner(fx->display->name(), {{"UTF8_STRING", addressOf(chinese)}});
        expectStoryDrawn(chinese, "before-switch", "action paste");
    }
    switchTo(other);
    // The Chinese story at the new size; the Hindi one comes after the switch.
    expectStoryDrawn(chinese, "switched", "");
    const Story& hindi = kStories[1];
    {
        XSelectionOwner owner(fx->display->name(), {{"UTF8_STRING", addressOf(hindi)}});
        expectStoryDrawn(hindi, "switched-hindi", "action paste");
    }
    // The Library window keeps its size through a switch, so its rows may lie below its fold:
    // whatever of it is drawn is checked, and the log's line.
    expectListsDrawn(hindi, "switched-hindi", false);
    switchTo(back);
    expectStoryDrawn(hindi, "switched-back", "");
    expectListsDrawn(hindi, "switched-back", false);
}

INSTANTIATE_TEST_SUITE_P(Scales, Glyphs, ::testing::Values(100, 150),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

class SmallAtlas : public Glyphs {
protected:
    std::size_t atlasBound() const override { return kSmallAtlas; }

    // While the toasts of the articles before stay, the screen may show more characters than
    // the atlas has room for: the story is checked once they have gone.
    void show(const Story& s, const std::string& view) {
        XSelectionOwner owner(fx->display->name(), {{"UTF8_STRING", addressOf(s)}});
        expectStoryDrawn(s, view, "action paste", true);
    }
};

// The atlas full with the first article's characters, the second's all draw, and so do the
// first's shown again (once the toasts naming the articles between have gone). An article
// showing more than the atlas's room draws what fits, and the window goes on drawing frames (it
// does not bake its atlas again and again).
TEST_P(SmallAtlas, WhatTheScreenShowsDrawsPastTheBoundAndAgainLater) {
    const std::vector<Story>& stories = atlasStories();
    const Story &first = stories[0], &second = stories[1], &crowded = stories[2];
    show(first, "first");
    show(second, "second");
    {
        XSelectionOwner owner(fx->display->name(), {{"UTF8_STRING", addressOf(crowded)}});
        const auto titled = [&](const std::vector<UiText>& now) {
            return std::any_of(now.begin(), now.end(), [&](const UiText& t) { return t.drawn && t.text == crowded.title; });
        };
        std::vector<UiText> texts;
        for (int attempt = 0; attempt < 3 && !titled(texts); ++attempt)
            texts = ui().textsUntil(shotName("crowded"), titled, 30000, "action paste\nmove 700 890");
        ASSERT_TRUE(titled(texts));
        const auto missing = [](const std::vector<UiText>& now) {
            std::size_t n = 0;
            for (const UiText& t : now) n += t.missing.value_or(0);
            return n;
        };
        // Frames keep coming and settle (the last of an old title on screen may hold room
        // for a frame) with characters left out.
        std::optional<std::size_t> last;
        bool steady = false;
        texts = ui().textsUntil(
            shotName("crowded"),
            [&](const std::vector<UiText>& now) {
                steady = titled(now) && last == missing(now);
                last = missing(now);
                return steady;
            },
            30000, "move 690 890");
        ASSERT_TRUE(steady);
        EXPECT_GT(missing(texts), 0u);
    }
    show(first, "first-again");
    show(second, "second-again");
}

INSTANTIATE_TEST_SUITE_P(Scales, SmallAtlas, ::testing::Values(100, 150),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
