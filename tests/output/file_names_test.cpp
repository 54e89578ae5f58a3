/*
 * Pins down how an article becomes a file name in two stages. sanitizeFilename turns an arbitrary
 * string into a usable name: it replaces forbidden characters, merges and trims spaces, cuts to a
 * length and steps around reserved names. expandFilenameTemplate fills a template from the
 * article, tidies up what missing values leave behind, and adds an extension outside the length
 * limit. Both are mostly tested through tables whose rows carry a label for the failure message,
 * while separate tests cover the byte cap and the way settings combine.
 */
#include "output/file_names.h"

#include <gtest/gtest.h>

#include <string>

#include "core/helpers.h"
#include "core/output_text.h"
#include "support/temp_dir.h"

using qb::Article;
using qb::FilenameSettings;
using qb::OutputFormat;
using qb::output::expandFilenameTemplate;
using qb::output::sanitizeFilename;

namespace {

// The defaults are the plain case: 80 characters, case kept, and an empty replacement, which
// leaves spaces as spaces. A table row therefore spells out only the setting it is about.
FilenameSettings settingsWith(int maxLength = 80, bool lowercase = false, std::string replacement = "") {
    FilenameSettings s;
    s.maxLength = maxLength;
    s.lowercase = lowercase;
    s.spaceReplacement = std::move(replacement);
    return s;
}

struct SanitizeCase {
    const char* what;
    std::string name;
    FilenameSettings settings;
    std::string expected;
};

}  // namespace

TEST(SanitizeFilename, Table) {
    // 80 characters but 160 bytes, so it comes back whole under a limit of 80 only if the limit
    // counts code points. Counting bytes would leave 40 characters.
    const std::string eighty2Byte = [] {
        std::string s;
        for (int i = 0; i < 80; ++i) s += "\xC3\xA9";  // é
        return s;
    }();
    // Some literals are split in two because a hex escape takes as many hex digits as follow:
    // "\x1f" directly before a "b" would be read as one longer escape. The rows also fix the order
    // of steps. "Hello World" cut at 6 is "Hello ", so trimming has to follow the cut; 78 letters
    // plus "...b" cut at 80 end in two points, which go as well. " aux. " becomes "_aux", so the
    // reserved-name test has to see the trimmed name.
    const SanitizeCase cases[] = {
        {"forbidden become spaces", "  My: Article?  ", settingsWith(), "My Article"},
        {"every forbidden character", "a\"b*c/d:e<f>g?h\\i|j", settingsWith(), "a b c d e f g h i j"},
        {"control characters", std::string("a\x01\x1f") + "b\x7f" + "c\xC2\x85" + "d", settingsWith(), "a b c d"},
        {"only points", "...", settingsWith(), "untitled"},
        {"only forbidden", "???", settingsWith(), "untitled"},
        {"empty", "", settingsWith(), "untitled"},
        {"reserved upper", "CON", settingsWith(), "_CON"},
        {"reserved digit 0", "lpt0", settingsWith(), "_lpt0"},
        {"reserved com9", "com9", settingsWith(), "_com9"},
        {"reserved-looking with extension", "con.txt", settingsWith(), "con.txt"},
        {"reserved prefix only", "console", settingsWith(), "console"},
        {"reserved after lower-casing", "Nul", settingsWith(80, true), "_nul"},
        {"reserved after trimming", " aux. ", settingsWith(), "_aux"},
        {"limit below 1 is 80", std::string(100, 'x'), settingsWith(0), std::string(80, 'x')},
        {"negative limit is 80", std::string(100, 'x'), settingsWith(-5), std::string(80, 'x')},
        {"cut then trim", "Hello World", settingsWith(6), "Hello"},
        {"cut before points", std::string(78, 'a') + "...b", settingsWith(), std::string(78, 'a')},
        {"limit counts code points", eighty2Byte, settingsWith(), eighty2Byte},
        {"lower-case table", "ÄÖÜ ΣΑΣ Привет Ѐ×", settingsWith(80, true), "äöü σασ привет ѐ×"},
        {"dotted capital I", "\xC4\xB0", settingsWith(80, true), "\xC4\xB1"},
        {"Y with diaeresis", "Ÿ", settingsWith(80, true), "ÿ"},
        {"capital sharp s unchanged", "ẞ", settingsWith(80, true), "ẞ"},
        {"Latin Extended-A pairs", "ĀāĹĺŽ", settingsWith(80, true), "āāĺĺž"},
        {"lower-case off", "ABC", settingsWith(), "ABC"},
        {"underscore replacement", "A  B", settingsWith(80, false, "_"), "A_B"},
        {"replacement trimmed at ends", "_A B_", settingsWith(80, false, "_"), "A_B"},
        {"hyphen runs merge", "Hello -- World", settingsWith(80, false, "-"), "Hello-World"},
        {"replacement of only forbidden and spaces", "a b", settingsWith(80, false, " / "), "a b"},
        {"two-character replacement", "a b", settingsWith(80, false, "--"), "a--b"},
        {"odd run of a two-character replacement", "a---b", settingsWith(80, false, "--"), "a---b"},
        {"tabs, line breaks, no-break spaces", "a\t\nb\xC2\xA0\xE2\x80\x83" "c", settingsWith(), "a b c"},
        {"invalid UTF-8 dropped", "a\xFF" "b", settingsWith(), "ab"},
        {"CJK kept", "日本語の記事", settingsWith(), "日本語の記事"},
        {"emoji kept", "Hi 🎉", settingsWith(), "Hi 🎉"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the label tells
    // which row it was.
    for (const auto& c : cases) EXPECT_EQ(sanitizeFilename(c.name, c.settings), c.expected) << c.what;
}

// Two limits apply: one in code points from the settings and a fixed one in bytes. The byte cap
// leaves room for what is added later: ".epub" is 5 bytes and the temporary suffix 22, so of 255
// bytes at most 228 remain for the name.
TEST(SanitizeFilename, EncodedLengthFitsAFileNameWithExtensionAndTemporarySuffix) {
    // 200 three-byte characters are within a limit of 300 code points, but 600 bytes long.
    std::string cjk;
    for (int i = 0; i < 200; ++i) cjk += "語";
    const std::string name = sanitizeFilename(cjk, settingsWith(300));
    EXPECT_LE(name.size(), qb::output::detail::kMaxFilenameBytes);
    // Each character here takes three bytes, so a remainder means that the cut split one.
    EXPECT_EQ(name.size() % 3, 0u) << "cut inside a character";
    EXPECT_EQ(qb::utf32ToUtf8(qb::utf8ToUtf32(name)), name);
    // At most two bytes may stay unused. With three to spare, another whole character would have
    // fitted, so this catches a cut that drops more than it must.
    EXPECT_GE(name.size(), qb::output::detail::kMaxFilenameBytes - 2);
    // The longest name plus ".epub" and the atomic writer's longest temporary suffix fits 255 bytes.
    EXPECT_LE(name.size() + std::string(".epub").size() + std::string(".tmp.ffffffff.ffffffff").size(), 255u);

    // Four-byte characters cut on their boundary too; a trailing space left by the cut is trimmed.
    std::string emoji = "a";
    // Adds five bytes a round, a space and a four-byte character, giving 501 bytes but only 201
    // code points. The limit of 1000 never applies, so the byte cap alone does the cutting.
    for (int i = 0; i < 100; ++i) emoji += " 🎉";
    const std::string cut = sanitizeFilename(emoji, settingsWith(1000));
    EXPECT_LE(cut.size(), qb::output::detail::kMaxFilenameBytes);
    EXPECT_EQ(qb::utf32ToUtf8(qb::utf8ToUtf32(cut)), cut);
    EXPECT_NE(cut.back(), ' ');

    // Written for real through the atomic writer, temporary file included.
    qbtest::TempDir dir;
    // The arithmetic above is only as good as its assumptions, so the file system itself has to
    // accept both names.
    EXPECT_TRUE(qb::writeFileAtomic((dir / (name + ".epub")).string(), "x"));
    EXPECT_TRUE(qb::writeFileAtomic((dir / (cut + ".html")).string(), "x"));

    // ASCII within the default limit is untouched by the byte cap.
    EXPECT_EQ(sanitizeFilename(std::string(80, 'a'), settingsWith()), std::string(80, 'a'));
}

namespace {

// The values are chosen so that results tell their source. The two dates lie in different years,
// which shows whether the published or the captured one was used, and the author is empty so that
// rows naming {author} exercise a missing value unless they set one.
Article sampleArticle() {
    Article a;
    a.id = "3f2a9c10-aaaa-4bbb-8ccc-123456789abc";
    a.title = "Title";
    a.author = "";
    a.siteName = "Site";
    a.publishedAt = "2024-03-05T10:00:00Z";
    a.capturedAt = "2023-11-20T08:00:00Z";
    a.language = "de";
    return a;
}

// edit changes the sample article before expansion, so a row states only how its article differs
// from the sample.
struct TemplateCase {
    const char* what;
    std::string tmpl;
    std::function<void(Article&)> edit;
    OutputFormat format;
    std::string expected;
};

}  // namespace

TEST(ExpandFilenameTemplate, Table) {
    auto none = [](Article&) {};
    // Without a published date, {date} and {year} have to fall back to the captured one,
    // 2023-11-20.
    auto noPublished = [](Article& a) { a.publishedAt = ""; };
    // Missing values must take their surroundings with them: "{title} ({author})" first gives
    // "Title ()", and the empty brackets go too. If only separators remain, as with "{author} -
    // {author}", the title is used, and without a title "untitled". An unknown name in braces
    // expands to nothing, whereas "{}", "{ title}" and an unclosed brace are no placeholders and
    // are copied as text. The pipe outlives this tidying and becomes a space only in the
    // sanitising stage.
    const TemplateCase cases[] = {
        {"title", "{title}", none, OutputFormat::epub, "Title.epub"},
        {"missing author after", "{title} - {author}", none, OutputFormat::epub, "Title.epub"},
        {"missing author before", "{author} - {title}", none, OutputFormat::epub, "Title.epub"},
        {"author present", "{author} - {title}", [](Article& a) { a.author = "Ann"; }, OutputFormat::epub,
         "Ann - Title.epub"},
        {"date and title", "{date}_{title}", none, OutputFormat::html, "2024-03-05_Title.html"},
        {"captured when unpublished", "{date}_{title}", noPublished, OutputFormat::txt, "2023-11-20_Title.txt"},
        {"year of published", "{year}", none, OutputFormat::md, "2024.md"},
        {"year of captured", "{year} {title}", noPublished, OutputFormat::md, "2023 Title.md"},
        {"malformed published falls back", "{date}", [](Article& a) { a.publishedAt = "March 5, 2024"; },
         OutputFormat::zip, "2023-11-20.zip"},
        {"published and captured", "{published} {captured}", none, OutputFormat::epub,
         "2024-03-05 2023-11-20.epub"},
        {"no dates at all", "{date} {title}",
         [](Article& a) { a.publishedAt = a.capturedAt = ""; }, OutputFormat::epub, "Title.epub"},
        {"placeholder case", "{Title}", none, OutputFormat::epub, "Title.epub"},
        {"unknown placeholder", "{nosuch} x", none, OutputFormat::epub, "x.epub"},
        {"blank in braces copied", "{ title}", none, OutputFormat::epub, "{ title}.epub"},
        {"unclosed brace copied", "{title", none, OutputFormat::epub, "{title.epub"},
        {"empty braces copied", "{}", none, OutputFormat::epub, "{}.epub"},
        {"empty round brackets", "{title} ({author})", none, OutputFormat::epub, "Title.epub"},
        {"empty square brackets", "[{author}] {title}", none, OutputFormat::epub, "Title.epub"},
        {"filled brackets kept", "{title} ({site})", none, OutputFormat::epub, "Title (Site).epub"},
        {"two separators without space", "{title},,{site}", none, OutputFormat::epub, "Title,Site.epub"},
        {"double hyphen with spaces", "{title} -- {site}", none, OutputFormat::epub, "Title - Site.epub"},
        {"pipe passes cleanup, then is forbidden", "{title} | {site}", none, OutputFormat::epub,
         "Title Site.epub"},
        {"dashes and middle dot", "{author} – {title} · {author}", none, OutputFormat::epub, "Title.epub"},
        {"empty template", "", none, OutputFormat::epub, "Title.epub"},
        {"blank template", "   ", none, OutputFormat::epub, "Title.epub"},
        {"only separators falls back to title", "{author} - {author}", none, OutputFormat::epub, "Title.epub"},
        {"no title either", "{author} -", [](Article& a) { a.title = ""; }, OutputFormat::html, "untitled.html"},
        {"id prefix", "{id}", none, OutputFormat::epub, "3f2a9c10.epub"},
        {"language", "{lang}-{title}", none, OutputFormat::epub, "de-Title.epub"},
        {"site", "{site}", none, OutputFormat::epub, "Site.epub"},
        {"non-ASCII title", "{title}", [](Article& a) { a.title = "Ärger über Café — 東京"; }, OutputFormat::epub,
         "Ärger über Café — 東京.epub"},
    };
    for (const auto& c : cases) {
        // A new article for each row, so that one row's edit cannot leak into the next.
        Article a = sampleArticle();
        c.edit(a);
        FilenameSettings s;
        s.template_ = c.tmpl;
        EXPECT_EQ(expandFilenameTemplate(a, c.format, s), c.expected) << c.what << " [" << c.tmpl << "]";
    }
}

TEST(ExpandFilenameTemplate, SettingsApplyToTheNameButNotTheExtension) {
    Article a = sampleArticle();
    a.title = "My Long Title";
    FilenameSettings s;
    s.template_ = "{title}";
    s.lowercase = true;
    s.spaceReplacement = "_";
    s.maxLength = 7;
    // "My Long Title" becomes "my_long_title", and its first 7 characters are "my_long". The five
    // characters of ".html" do not count towards the limit.
    EXPECT_EQ(expandFilenameTemplate(a, OutputFormat::html, s), "my_long.html");
    s.maxLength = 3;
    a.title = "CON";
    s.lowercase = false;
    // The underscore before a reserved name comes on top of the limit: "CON" fills all 3
    // characters and the result has 4. spaceReplacement is still "_" here, so the prefix also has
    // to survive the trimming of replacements at the ends.
    EXPECT_EQ(expandFilenameTemplate(a, OutputFormat::epub, s), "_CON.epub");
}
