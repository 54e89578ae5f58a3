/*
 * Pins down the plain records of the core: the text key of each enum value, the parsers that read
 * keys back, the defaults of freshly made records, and the independence of copies. Key tests pass
 * raw numbers through as() so that values with no enumerator are covered too. Naming such a value
 * falls back to a default key, while parsing an unknown key gives an empty optional, and callers
 * must handle that case. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/article.h"
#include "core/device.h"
#include "core/pack.h"
#include "core/settings.h"
#include "pack_limits_checks.h"

namespace {

// Turns a table's number into an enum value, including numbers such as 99 or -1 that match no
// enumerator and must reach the fallback of the name functions.
template <typename E>
E as(std::int32_t v) {
    return static_cast<E>(v);
}

// One row per value: the value, and the key it must give.
struct KeyRow {
    std::int32_t value;
    const char* key;
};

TEST(RecordKeys, InputKindNames) {
    // The numbers tie each enumerator to its position, so reordering the enum fails here even if
    // names and keys still match. The last three rows have no enumerator and share the key of
    // value 2.
    const std::vector<KeyRow> rows = {{0, "url"},      {1, "wikipedia"},   {2, "html"},
                                      {3, "text"},     {4, "markdown"},    {5, "bookmarklet"},
                                      {6, "html"},     {99, "html"},       {-1, "html"}};
    for (const auto& r : rows) {
        EXPECT_EQ(qb::inputKindName(as<qb::InputKind>(r.value)), r.key) << r.value;
    }
}

TEST(RecordKeys, StylePresetNamesAndParser) {
    const std::vector<KeyRow> rows = {{0, "compact"},     {1, "comfortable"}, {2, "large"},
                                      {3, "reference"},   {4, "comfortable"}, {9, "comfortable"},
                                      {-1, "comfortable"}};
    for (const auto& r : rows) {
        EXPECT_EQ(qb::stylePresetName(as<qb::StylePreset>(r.value)), r.key) << r.value;
    }
    // Walks the four real values from name to parser and back. A new preset needs a higher bound
    // here, or its key goes unparsed by this test.
    for (std::int32_t v = 0; v < 4; ++v) {
        auto p = qb::parseStylePreset(qb::stylePresetName(as<qb::StylePreset>(v)));
        // This stops the test if parsing failed, since the next line reads the optional and must
        // not do so when it is empty.
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(static_cast<std::int32_t>(*p), v);
    }
    // Keys match exactly: another case, or a blank on either side, is refused and not trimmed.
    for (const char* bad : {"Comfortable", " compact", "compact ", "", "huge"}) {
        EXPECT_FALSE(qb::parseStylePreset(bad).has_value()) << bad;
    }
}

TEST(RecordKeys, OutputFormatKeysExtensionsAndMime) {
    struct Row {
        std::int32_t value;
        const char* key;
        const char* mime;
    };
    // For a value outside the enum the two answers part: the key falls back to "epub" but the MIME
    // type to the generic "application/octet-stream".
    const std::vector<Row> rows = {{0, "epub", "application/epub+zip"},
                                   {1, "html", "text/html"},
                                   {2, "txt", "text/plain"},
                                   {3, "md", "text/markdown"},
                                   {4, "zip", "application/zip"},
                                   {5, "epub", "application/octet-stream"},
                                   {7, "epub", "application/octet-stream"},
                                   {-1, "epub", "application/octet-stream"}};
    for (const auto& r : rows) {
        auto f = as<qb::OutputFormat>(r.value);
        EXPECT_EQ(qb::outputFormatName(f), r.key) << r.value;
        // The extension equals the key and has no leading dot, so a caller that builds a file name
        // has to add one.
        EXPECT_EQ(qb::formatExtension(f), r.key) << r.value;
        EXPECT_EQ(qb::mimeTypeFor(f), r.mime) << r.value;
    }
    for (std::int32_t v = 0; v < 5; ++v) {
        auto p = qb::parseOutputFormat(qb::outputFormatName(as<qb::OutputFormat>(v)));
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(static_cast<std::int32_t>(*p), v);
    }
    // The key is "md", and neither the long word "markdown" nor an extension with its dot is taken
    // as another spelling.
    for (const char* bad : {"markdown", "Md", "", "EPUB", " epub", ".epub"}) {
        EXPECT_FALSE(qb::parseOutputFormat(bad).has_value()) << bad;
    }
}

TEST(RecordKeys, DeviceKindNamesAndParser) {
    const std::vector<KeyRow> rows = {{0, "crosspoint"}, {1, "ostrel"},     {2, "other"},
                                      {3, "crosspoint"}, {7, "crosspoint"}, {-2, "crosspoint"}};
    for (const auto& r : rows) {
        EXPECT_EQ(qb::deviceKindName(as<qb::DeviceKind>(r.value)), r.key) << r.value;
    }
    // Comparing the optional with a value passes only if it holds that value, so no separate check
    // for emptiness is needed.
    EXPECT_EQ(qb::parseDeviceKind("ostrel"), qb::DeviceKind::ostrel);
    EXPECT_EQ(qb::parseDeviceKind("other"), qb::DeviceKind::other);
    EXPECT_EQ(qb::parseDeviceKind("crosspoint"), qb::DeviceKind::crosspoint);
    EXPECT_FALSE(qb::parseDeviceKind("CrossPoint").has_value());
    EXPECT_FALSE(qb::parseDeviceKind("").has_value());
}

TEST(RecordKeys, TransportMethodNamesAndParserWithAliases) {
    const std::vector<KeyRow> rows = {{0, "webdav"}, {1, "crosspoint-http"}, {2, "crosspoint-ws"},
                                      {3, "folder"}, {4, "ble"},             {5, "webdav"},
                                      {9, "webdav"}, {-1, "webdav"}};
    for (const auto& r : rows) {
        EXPECT_EQ(qb::transportMethodName(as<qb::TransportMethod>(r.value)), r.key) << r.value;
    }
    for (std::int32_t v = 0; v < 5; ++v) {
        auto p = qb::parseTransportMethod(qb::transportMethodName(as<qb::TransportMethod>(v)));
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(static_cast<std::int32_t>(*p), v);
    }
    // Aliases work in one direction. "usb" is read as folder, but naming that method gives
    // "folder", so an alias does not survive being read and written again.
    EXPECT_EQ(qb::parseTransportMethod("usb"), qb::TransportMethod::folder);
    EXPECT_EQ(qb::parseTransportMethod("http"), qb::TransportMethod::crosspointHttp);
    // Aliases are matched as strictly as keys: "http" is known and "HTTP" is not, and "ws" is no
    // short form of "crosspoint-ws".
    for (const char* bad : {"HTTP", "ws", "websocket", "Folder", "", "webdav "}) {
        EXPECT_FALSE(qb::parseTransportMethod(bad).has_value()) << bad;
    }
}

TEST(RecordKeys, TransferPhaseNames) {
    const std::vector<KeyRow> rows = {{0, "idle"},     {1, "connecting"}, {2, "uploading"},
                                      {3, "verifying"}, {4, "complete"},  {5, "failed"},
                                      {6, "idle"},     {-1, "idle"}};
    for (const auto& r : rows) {
        EXPECT_EQ(qb::transferPhaseName(as<qb::TransferPhase>(r.value)), r.key) << r.value;
    }
}

TEST(RecordKeys, PackKeys) {
    // Numbers without an enumerator take the same key as 0.
    for (std::int32_t v : {0, 2, -1, 100}) {
        EXPECT_EQ(qb::packKindName(as<qb::PackKind>(v)), "wikipedia") << v;
    }
    EXPECT_EQ(qb::packKindName(qb::PackKind::web), "web");
    EXPECT_EQ(qb::parsePackKind("web"), qb::PackKind::web);
    EXPECT_EQ(qb::parsePackKind("wikipedia"), qb::PackKind::wikipedia);
    EXPECT_FALSE(qb::parsePackKind("Web").has_value());
    EXPECT_FALSE(qb::parsePackKind("").has_value());

    const std::vector<KeyRow> states = {{0, "queued"}, {1, "fetching"}, {2, "done"},
                                        {3, "failed"}, {4, "skipped"},  {5, "queued"},
                                        {9, "queued"}, {-1, "queued"}};
    for (const auto& r : states) {
        EXPECT_EQ(qb::packPageStateName(as<qb::PackPageState>(r.value)), r.key) << r.value;
    }
    EXPECT_EQ(qb::parsePackPageState("skipped"), qb::PackPageState::skipped);
    EXPECT_EQ(qb::parsePackPageState("queued"), qb::PackPageState::queued);
    // The key is "done" in lower case, so the capitalised form is refused.
    EXPECT_FALSE(qb::parsePackPageState("Done").has_value());

    const std::vector<KeyRow> phases = {{0, "idle"},     {1, "scanning"}, {2, "fetching"},
                                        {3, "building"}, {4, "complete"}, {5, "failed"},
                                        {6, "cancelled"}, {7, "idle"},    {-3, "idle"}};
    for (const auto& r : phases) {
        EXPECT_EQ(qb::packPhaseName(as<qb::PackPhase>(r.value)), r.key) << r.value;
    }
}

TEST(RecordDefaults, FreshArticleAndInputs) {
    qb::Article a;
    EXPECT_EQ(a.language, "en");
    EXPECT_EQ(a.wordCount, 0);
    EXPECT_EQ(a.inputKind, qb::InputKind::html);
    // A fresh article has no id and no capture time; whoever creates it must fill them in.
    EXPECT_TRUE(a.id.empty() && a.title.empty() && a.bodyHtml.empty() && a.capturedAt.empty());
    EXPECT_TRUE(a.tags.empty() && a.toc.empty() && a.images.empty());

    qb::RawInput in;
    // These are optionals, so an input without a URL can be told from one whose URL is an empty
    // string.
    EXPECT_FALSE(in.sourceUrl.has_value());
    EXPECT_FALSE(in.fileName.has_value());

    qb::ExtractOptions ex;
    EXPECT_FALSE(ex.keepInfobox);
    EXPECT_FALSE(ex.keepReferences);
    EXPECT_TRUE(ex.keepLinks && ex.keepImages && ex.keepTables);
}

TEST(RecordDefaults, FreshSettings) {
    qb::Settings s;
    EXPECT_EQ(s.helperPort, 8134);
    // The size must hold before the entries are read by index below; otherwise the test stops
    // here.
    ASSERT_EQ(s.helperAllowedOrigins.size(), 3u);
    // Only the scheme of the first origin is checked, while the two local ones must match in full,
    // without a port.
    EXPECT_EQ(s.helperAllowedOrigins[0].rfind("https://", 0), 0u);
    EXPECT_EQ(s.helperAllowedOrigins[1], "http://localhost");
    EXPECT_EQ(s.helperAllowedOrigins[2], "http://127.0.0.1");
    EXPECT_EQ(s.packLimits.depth, 1);
    EXPECT_EQ(s.packLimits.maxArticles, 20);
    EXPECT_TRUE(s.lastExportDir.empty());
    EXPECT_TRUE(s.defaultDeviceId.empty());
    EXPECT_TRUE(s.includeImages && s.includeCover && s.includeSourceNote);
    EXPECT_TRUE(s.cacheImages && s.helperServerEnabled);
    EXPECT_FALSE(s.extract.keepInfobox);
    EXPECT_TRUE(s.extract.keepTables);

    const qb::StyleSettings& st = s.style;
    EXPECT_EQ(st.preset, qb::StylePreset::comfortable);
    EXPECT_EQ(st.fontSizePercent, 100);
    // Values such as 0.8 and 1.45 have no exact binary form, so these are compared within a few
    // units in the last place.
    EXPECT_DOUBLE_EQ(st.marginEm, 0.8);
    EXPECT_DOUBLE_EQ(st.lineHeight, 1.45);
    EXPECT_DOUBLE_EQ(st.paragraphSpacingEm, 0.6);
    EXPECT_EQ(st.imageMaxWidthPx, 480);
    EXPECT_TRUE(st.grayscaleImages);
    EXPECT_TRUE(st.keepLinks);
    EXPECT_FALSE(st.hyphenate);
    EXPECT_EQ(st.tableHandling, qb::TableHandling::keep);
    EXPECT_EQ(st.imageQuality, 85);
    EXPECT_TRUE(st.customCss.empty());

    EXPECT_EQ(s.filename.template_, "{title}");
    EXPECT_EQ(s.filename.maxLength, 80);
    EXPECT_FALSE(s.filename.lowercase);
    EXPECT_TRUE(s.filename.spaceReplacement.empty());

    // Build options carry their own style and switches, whose defaults have to agree with those in
    // the settings: an image quality of 85 in both places.
    qb::BuildOptions b;
    EXPECT_TRUE(b.includeImages && b.includeCover && b.includeSourceNote);
    EXPECT_EQ(b.style.imageQuality, 85);

    qb::OutputFile f;
    EXPECT_TRUE(f.fileName.empty() && f.mimeType.empty() && f.data.empty());
    EXPECT_EQ(f.format, qb::OutputFormat::epub);
    EXPECT_EQ(f.pages, 0);
}

TEST(RecordDefaults, FreshDeviceAndTransferRecords) {
    qb::DeviceProfile p;
    EXPECT_TRUE(p.name.empty());
    EXPECT_TRUE(p.id.empty());
    EXPECT_EQ(p.firmware, qb::DeviceKind::crosspoint);
    EXPECT_EQ(p.host, qb::kReaderMdnsHost);
    // The line before compares the host with a constant and would also pass if both were empty, so
    // this rules that out.
    EXPECT_FALSE(p.host.empty());
    EXPECT_EQ(p.port, 80);
    EXPECT_EQ(p.method, qb::TransportMethod::crosspointHttp);
    EXPECT_EQ(p.targetFolder, "/Books/Quillbeam/");
    EXPECT_EQ(p.defaultFormat, qb::OutputFormat::epub);

    // An unfilled transfer record says webdav, while a fresh device profile says crosspointHttp.
    // The method actually used therefore has to be set on the record and cannot be left to the
    // default.
    qb::TransferRecord r;
    EXPECT_EQ(r.method, qb::TransportMethod::webdav);
    EXPECT_EQ(r.format, qb::OutputFormat::epub);
    EXPECT_EQ(r.bytes, 0u);
    EXPECT_FALSE(r.ok);

    qb::TransferProgress pr;
    EXPECT_EQ(pr.phase, qb::TransferPhase::idle);
    // A fresh fraction is -1 and not 0, so code that shows it has to expect a value below the
    // usual range.
    EXPECT_DOUBLE_EQ(pr.fraction, -1.0);
    EXPECT_EQ(pr.done, 0u);
    EXPECT_EQ(pr.total, 0u);

    qb::TransferResult res;
    EXPECT_FALSE(res.ok);
    EXPECT_EQ(res.bytes, 0u);
    EXPECT_FALSE(res.error.has_value());
    // The error stores its kind as a plain int, hence the cast; the check that follows fixes
    // notFound at 1.
    res.error = qb::TransferError(static_cast<int>(qb::TransferErrorKind::notFound), "Gone.");
    EXPECT_EQ(res.error->kind, 1);
    EXPECT_EQ(res.error->message, "Gone.");

    qb::LibraryEntry e;
    EXPECT_EQ(e.lastFormat, qb::OutputFormat::epub);
    EXPECT_TRUE(e.transfers.empty());
    EXPECT_EQ(e.article.language, "en");
}

TEST(RecordDefaults, FreshPackAndProgress) {
    qb::Pack pack;
    EXPECT_EQ(pack.kind, qb::PackKind::wikipedia);
    EXPECT_TRUE(pack.id.empty() && pack.title.empty() && pack.author.empty());
    EXPECT_TRUE(pack.pages.empty() && pack.externalLinks.empty());
    // The limits inside a pack must start with the same defaults as the shared check lists, which
    // keeps the numbers in one place.
    expectDefaultLimits(pack.limits);

    qb::PackPage page;
    EXPECT_EQ(page.state, qb::PackPageState::queued);
    // A queued page has no article yet, so code that walks the pages must test the optional before
    // reading it.
    EXPECT_FALSE(page.article.has_value());
    EXPECT_FALSE(page.candidate.selected);

    qb::PackProgress pr;
    EXPECT_EQ(pr.phase, qb::PackPhase::idle);
    EXPECT_EQ(pr.done, 0);
    EXPECT_EQ(pr.total, 0);
    EXPECT_TRUE(pr.issues.empty());
}

TEST(RecordCopies, ArticleCopyIsIndependent) {
    qb::Article a;
    a.tags = {"x", "y"};
    a.toc = {{"h1", 2, "Intro"}};
    a.images = {{"https://img.test/a.png", "A"}};
    // The copy is made once every list has content. The changes that follow cover both ways a
    // shared list would show: growing it, and altering an element in place.
    qb::Article b = a;
    b.tags.push_back("z");
    b.toc[0].text = "Changed";
    b.images[0].alt = "B";
    EXPECT_EQ(a.tags.size(), 2u);
    EXPECT_EQ(a.toc[0].text, "Intro");
    EXPECT_EQ(a.images[0].alt, "A");
}

TEST(RecordCopies, PackCopyCopiesPageArticles) {
    qb::Pack p;
    qb::PackPage withArticle;
    // The optional has to hold an article before its title can be set through the arrow.
    withArticle.article = qb::Article{};
    withArticle.article->title = "Root";
    p.pages.push_back(withArticle);
    // A page without an article goes in as well, so the copy has to keep both the filled and the
    // empty state.
    p.pages.push_back(qb::PackPage{});

    qb::Pack copy = p;
    ASSERT_EQ(copy.pages.size(), 2u);
    ASSERT_TRUE(copy.pages[0].article.has_value());
    EXPECT_FALSE(copy.pages[1].article.has_value());
    // Changing the title through the copy proves that the article inside the optional was copied
    // along with the page, and not shared between the two packs.
    copy.pages[0].article->title = "Other";
    EXPECT_EQ(p.pages[0].article->title, "Root");
}

}  // namespace
