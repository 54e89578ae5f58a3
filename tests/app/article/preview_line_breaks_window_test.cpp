// Japanese and Chinese articles in the real window under Xvfb, at interface scale 100 % and
// 150 %, in the text view and on the device page: no line the preview draws starts with a
// closing bracket, stop, comma, small kana or the like, none ends with an opening bracket, and
// the lines of the first paragraph join into it whole. Each article's address is pasted and
// fetched from a server on loopback. Screenshots of each view are kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/output_text.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/ui_session.h"
#include "support/x_selection_owner.h"

namespace fs = std::filesystem;
using namespace qbtest;

namespace {

struct Story {
    const char* name;
    const char* lang;
    const char* title;
    std::vector<const char*> paragraphs;
};

// Text thick with commas, stops, brackets, small kana and the prolonged sound mark, so that
// lines broken anywhere would start with one of them.
const Story kStories[] = {
    {"japanese", "ja", "公園で、友達と",
     {"今日は、とても良い天気でした。私は、友達と一緒に、近くの公園へ行きました。「こんにちは！」と、知らない人に"
      "声をかけられました。ちょっと驚きましたが、すぐに話が弾みました。彼女は、ジャーナリスト・作家として、"
      "世界中を旅しています。時々、日本にも帰ってきます。",
      "「次は、どこへ行くの？」と聞くと、「まだ、決めていない」と答えました。コーヒー、ケーキ、サンドイッチ：どれも"
      "美味しかったです。店の人々は、とても親切でした（本当に）。また、行きたいと思います！",
      "しゅっちょう、きょう、ちゃんと、ぎゅうにゅう、しょっちゅう、ちょっと、ぴったり、きっと、ずっと、もっと。"
      "ゝゞヽヾ、ァィゥェォ、ャュョッ、ヵヶ。"}},
    {"chinese", "zh", "我们去了公园",
     {"我们说：“你好。”他回答：“好的！”然后，我们（一起）去了公园。天气很好，阳光明媚，大家都很开心。这款手机，"
      "价格不低，但是……用户说：“值得！”编辑点评：体验明显改善。第一，准备材料；第二，开始工作；第三，检查结果。",
      "问题？没有！《新闻》报道：【北京】今天，一家厂商发布了新款手机。它的屏幕，展开后，达到八英寸；可以，同时，"
      "打开两个窗口。"}},
};

// What may not start a line, and what may not end one, of the characters above.
const std::u32string kNoStart = U"、。，．」』）］｝〉》】〕！？：；ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶー々ゝゞヽヾ・”’…";
const std::u32string kNoEnd = U"「『（【〔［｛〈《“‘";

std::string pageOf(const Story& s) {
    std::string html = std::string("<!DOCTYPE html><html lang=\"") + s.lang +
                       "\"><head><meta charset=\"utf-8\"><title>" + s.title + "</title></head><body><article><h1>" +
                       s.title + "</h1>";
    for (const char* p : s.paragraphs) html += std::string("<p>") + p + "</p>";
    return html + "</article></body></html>";
}

struct Fixture {
    std::unique_ptr<XvfbDisplay> display;
    std::unique_ptr<LoopbackHttpServer> site;
    std::unique_ptr<TempDir> work;
    std::map<int, std::unique_ptr<UiSession>> sessions;  // by scale in percent
};
Fixture* fx = nullptr;

// The lines a preview view drew, in order.
std::vector<UiText> linesOf(const std::vector<UiText>& texts, const std::string& view) {
    std::vector<UiText> lines;
    for (const UiText& t : texts)
        if (t.drawn && t.window.find(view) != std::string::npos) lines.push_back(t);
    return lines;
}

// The lines from the one the paragraph starts with, joined until they are as long as it.
std::string joinedFrom(const std::vector<UiText>& lines, const std::string& paragraph, std::size_t* count) {
    std::string joined;
    *count = 0;
    for (const UiText& line : lines) {
        if (joined.empty() && (line.text.empty() || paragraph.rfind(line.text, 0) != 0)) continue;
        joined += line.text;
        ++*count;
        if (joined.size() >= paragraph.size()) break;
    }
    return joined;
}

class PreviewLineBreaks : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        fx = new Fixture;
        fx->site = std::make_unique<LoopbackHttpServer>();
        fx->site->server().Get(R"(/story/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
            for (const Story& s : kStories)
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
    void SetUp() override {
        if (!fx->display->ok()) GTEST_SKIP() << fx->display->why();
        auto& session = fx->sessions[GetParam()];
        if (!session) {
            const fs::path data = fx->work->path() / ("data-" + std::to_string(GetParam()));
            fs::create_directories(data);
            writeAll(data / "settings.json", R"({"helperServerEnabled": false, "includeImages": false})");
            writeAll(data / "ui_prefs.json", R"({"font_scale": )" + std::to_string(GetParam() / 100.0) + "}");
            UiSessionOptions options;
            options.dataDir = data;
            options.shotPrefix = "line-breaks";
            options.drawnTexts = true;
            session = std::make_unique<UiSession>(*fx->display, options);
        }
        ASSERT_TRUE(session->running()) << session->output();
    }

    UiSession& ui() { return *fx->sessions[GetParam()]; }

    // The view's lines once the first paragraph shows in it whole, every character drawn; the
    // script runs before each try.
    std::vector<UiText> viewShown(const Story& s, const std::string& view, const std::string& shot,
                                  const std::string& script) {
        const std::string first = s.paragraphs[0];
        const auto shown = [&](const std::vector<UiText>& texts) {
            const std::vector<UiText> lines = linesOf(texts, view);
            std::size_t count = 0;
            if (joinedFrom(lines, first, &count) != first) return false;
            for (const UiText& line : lines)
                if (!line.missing || *line.missing != 0) return false;
            return true;
        };
        std::vector<UiText> texts;
        // On a busy machine the owner may answer after the window's read of the clipboard gave
        // up: the paste is made again.
        for (int attempt = 0; attempt < 3 && !shown(texts); ++attempt)
            texts = ui().textsUntil(shot + "-" + std::to_string(GetParam()), shown, 30000, script + "\nmove 760 880");
        return linesOf(texts, view);
    }

    static void expectBrokenByTheRules(const std::vector<UiText>& lines, const Story& s) {
        const std::string first = s.paragraphs[0];
        std::size_t count = 0;
        EXPECT_EQ(joinedFrom(lines, first, &count), first) << "the first paragraph's lines";
        EXPECT_GE(count, 3u) << "the first paragraph is broken into lines";
        for (const UiText& line : lines) {
            const std::u32string text = qb::utf8ToUtf32(line.text);
            if (text.empty()) continue;
            EXPECT_EQ(kNoStart.find(text.front()), std::u32string::npos) << "a line starts with it: " << line.describe();
            EXPECT_EQ(kNoEnd.find(text.back()), std::u32string::npos) << "a line ends with it: " << line.describe();
        }
    }
};

TEST_P(PreviewLineBreaks, NoLineStartsWithAStopOrEndsWithAnOpeningBracketInEitherView) {
    for (const Story& s : kStories) {
        SCOPED_TRACE(s.name);
        {
            // Offered until the article is there: the read happens in the window's own time.
            XSelectionOwner owner(fx->display->name(), {{"UTF8_STRING", fx->site->url(std::string("/story/") + s.name)}});
            const std::vector<UiText> text = viewShown(s, "##text", std::string(s.name) + "-text", "action paste");
            expectBrokenByTheRules(text, s);
        }
        ASSERT_TRUE(ui().run("action toggle_device_preview"));
        const std::vector<UiText> device = viewShown(s, "##device", std::string(s.name) + "-device", "");
        expectBrokenByTheRules(device, s);
        ASSERT_TRUE(ui().run("action toggle_device_preview"));
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, PreviewLineBreaks, ::testing::Values(100, 150),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
