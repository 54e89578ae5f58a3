// The convert command of the built program: the saved real pages served on loopback (one
// through a redirect), a page with a missing image, a page of pictures the book cannot hold,
// article files, every output extension, and the command's refusals and failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "app/core/labels.h"
#include "core/article.h"
#include "extract/article/extract_input.h"
#include "extract/document/nesting_limit.h"
#include "extract/fetch/http.h"
#include "extract/wiki/wiki_api.h"
#include "support/epubcheck.h"
#include "support/fake_wiki_api.h"
#include "support/file_signatures.h"
#include "support/http_server.h"
#include "support/process_memory.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_images.h"
#include "support/web_pages.h"
#include "support/zip_reader.h"

namespace fs = std::filesystem;
using qbtest::ProgramRun;

namespace {

const std::vector<std::string> kExtensions = {"epub", "html", "txt", "md", "zip"};

// The saved pages name images on public hosts: they are converted only where nothing but
// loopback exists.
bool onlyLoopback() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool only = true;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next)
        if (std::string(a->ifa_name) != "lo") only = false;
    ::freeifaddrs(list);
    return only;
}

std::string paragraphs(const std::string& topic, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "<p>Folding " + topic + " is a quiet craft. Paragraph " + std::to_string(i) +
                " tells how a square of paper becomes a bird, with patient creases, careful corners, "
                "and a steady hand that keeps every fold sharp and even.</p>\n";
    return text;
}

const std::string kBirdsPage = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Paper Birds</title>"
                               "<meta name=\"author\" content=\"Ada Byron\"></head><body><article><h1>Paper Birds</h1>" +
                               paragraphs("cranes", 4) + "<h2>Tools</h2><img src=\"/img/crane.png\" alt=\"Crane\">" +
                               paragraphs("swans", 3) + "<img src=\"/img/missing.png\" alt=\"Lost\">" +
                               paragraphs("herons", 3) +
                               "<img src=\"/img/crane.png\" alt=\"Crane again\"></article></body></html>";

// Pictures the book cannot hold, by path, with why each is left out; one good picture among them.
struct BadPicture {
    std::string path;
    std::string contentType;
    std::string bytes;
    std::string reason;
};

std::string randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
}

const std::vector<BadPicture>& badPictures() {
    static const std::string png = qbtest::noisePng(40, 30, 7);
    static const std::vector<BadPicture> pictures = {
        {"/img/cut.png", "image/png", png.substr(0, png.size() / 2), "The picture is damaged or cut short."},
        {"/img/app.js", "application/javascript", "document.title = 'not a picture';\n",
         "Not a picture the program can read."},
        {"/img/noise.jpg", "image/jpeg", randomBytes(3000, 11), "Not a picture the program can read."},
        {"/img/huge.png", "image/png", qbtest::pngHeaderOnly(10000, 7000),
         "Decoding the picture would take more than 512 MiB of memory."},
        {"/img/vast.png", "image/png", qbtest::pngHeaderOnly(100000, 100000), "The picture is too large for its decoder."},
        {"/img/none.png", "", "", "Not found (HTTP 404)."},
        {"/img/loop.png", "", "", "The site sent too many redirects."},  // redirects to itself
    };
    return pictures;
}

std::string galleryPage() {
    std::string page = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Paper Gallery</title>"
                       "</head><body><article><h1>Paper Gallery</h1>" + paragraphs("kites", 3) +
                       "<img src=\"/img/crane.png\" alt=\"Crane\">";
    for (const auto& bad : badPictures()) page += "<p>Look.</p><img src=\"" + bad.path + "\" alt=\"Bad\">";
    return page + paragraphs("boxes", 2) + "</article></body></html>";
}

// The pictures of an EPUB, or of the EPUB inside a ZIP.
std::vector<qbtest::ZipMember> bookPictures(const std::string& file) {
    std::string book = file;
    for (const auto& member : qbtest::readZip(file))
        if (member.name.size() > 5 && member.name.substr(member.name.size() - 5) == ".epub") book = member.data;
    std::vector<qbtest::ZipMember> pictures;
    for (auto& member : qbtest::readZip(book))
        if (member.name.rfind("OEBPS/images/", 0) == 0) pictures.push_back(std::move(member));
    return pictures;
}

std::string leftOutLine(const std::string& source, const std::string& reason) {
    return "Warning: Image " + source + " left out: " + reason + "\n";
}

// The article the program must report for this input, from the extraction it uses.
qb::Article articleOf(qb::InputKind kind, const std::string& content, const std::string& sourceUrl,
                      const std::string& fileName = "") {
    qb::RawInput raw;
    raw.kind = kind;
    raw.content = content;
    if (!sourceUrl.empty()) raw.sourceUrl = sourceUrl;
    if (!fileName.empty()) raw.fileName = fileName;
    return qb::extract::extractInput(raw, qb::ExtractOptions{});
}

// Runs the program through the shell, which makes the pipes; $0 is the program.
ProgramRun throughShell(const std::string& script, const std::vector<std::string>& args, const fs::path& cwd,
                        const fs::path& dataDir) {
    std::vector<std::string> all = {"-c", script, QB_BINARY_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return qbtest::runProgram("bash", all, {{"QB_DATA_DIR", dataDir.string()}}, cwd.string());
}

class CliConvert : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<qbtest::LoopbackHttpServer>();
        auto& s = server_->server();
        s.Get(R"(/pages/([A-Za-z0-9_-]+))", [](const httplib::Request& req, httplib::Response& res) {
            const fs::path source = qbtest::webPagesDir() / req.matches[1].str() / "source.html";
            if (!fs::exists(source)) {
                res.status = 404;
                return;
            }
            res.set_content(qbtest::readAll(source), "text/html");
        });
        s.Get(R"(/moved/([A-Za-z0-9_-]+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect("/pages/" + req.matches[1].str(), 301);
        });
        s.Get("/birds", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kBirdsPage, "text/html; charset=utf-8");
        });
        s.Get("/img/crane.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(qbtest::solidPng(80, 60, 200, 40, 40), "image/png");
        });
        s.Get("/gallery", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(galleryPage(), "text/html; charset=utf-8");
        });
        for (const auto& bad : badPictures()) {
            if (bad.contentType.empty()) continue;
            s.Get(bad.path, [&bad](const httplib::Request&, httplib::Response& res) {
                res.set_content(bad.bytes, bad.contentType);
            });
        }
        s.Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        for (const char* loop : {"/loop", "/img/loop.png"})
            s.Get(loop, [loop](const httplib::Request&, httplib::Response& res) { res.set_redirect(loop); });
        // A download as servers often send one: a PDF under the generic type.
        s.Get("/download", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(qbtest::nonPageFile("pdf"), "application/octet-stream");
        });
        server_->start();
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override { fs::create_directories(work / "out"); }

    ProgramRun convert(const std::string& input, const std::string& out, const std::string& dataDir = "") {
        return qbtest::runQuillbeam({"--convert", input, "--out", out},
                                    {{"QB_DATA_DIR", dataDir.empty() ? data.str() : dataDir}}, work.str());
    }
    void settings(const std::string& json) { qbtest::writeAll(data / "settings.json", json); }

    // A script run by the shell, with the program as $0, that must fail with these texts.
    struct Refusal {
        std::string script;
        std::string out;
        std::string err;
    };
    // Runs each refusal; none writes anything into out/.
    void expectRefusals(const std::vector<Refusal>& cases) {
        for (const Refusal& c : cases) {
            SCOPED_TRACE(c.script);
            const auto run = throughShell(c.script, {}, work.path(), data.path());
            EXPECT_EQ(run.code, 1);
            EXPECT_EQ(run.out, c.out);
            EXPECT_EQ(run.err, c.err);
        }
        EXPECT_TRUE(fs::is_empty(work / "out"));
    }

    // The lines after the first one: the article, the images line when images are fetched,
    // the "Wrote" line with the written file's size; the page count is taken as printed.
    // Standard error holds the warnings alone.
    static void expectReport(const ProgramRun& run, const std::string& firstLine, const qb::Article& article,
                             const std::string& ext, int imagesLoaded, const fs::path& written,
                             const std::string& outArg, const std::string& warnings = "") {
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err, warnings);
        std::string expected = firstLine + "Title: " + article.title + "\nWords: " + std::to_string(article.wordCount) +
                               ", headings: " + std::to_string(article.toc.size()) +
                               ", images: " + std::to_string(article.images.size()) + "\n";
        if (imagesLoaded >= 0)
            expected += "Images loaded: " + std::to_string(imagesLoaded) + " of " +
                        std::to_string(article.images.size()) + "\n";
        ASSERT_TRUE(fs::exists(written)) << written;
        expected += "Wrote " + outArg + " (" + qb::app::formatBytes(fs::file_size(written)) + ", about ";
        ASSERT_EQ(run.out.substr(0, expected.size()), expected) << ext;
        const std::string rest = run.out.substr(expected.size());
        const std::size_t digits = rest.find_first_not_of("0123456789");
        ASSERT_NE(digits, 0u) << rest;
        // One page is said as one.
        EXPECT_EQ(rest.substr(digits), rest.substr(0, digits) == "1" ? " page).\n" : " pages).\n");
        if (ext == "epub") {
            EXPECT_GE(std::stoi(rest.substr(0, digits)), 1);
        }
        expectFormat(written, ext, article.title);
    }

    static void expectFormat(const fs::path& file, const std::string& ext, const std::string& title) {
        const std::string bytes = qbtest::readAll(file);
        if (ext == "epub" || ext == "zip") {
            ASSERT_GE(bytes.size(), 58u) << file;
            EXPECT_EQ(bytes.substr(0, 4), "PK\x03\x04") << file;
            EXPECT_EQ(bytes.substr(30, 28) == "mimetypeapplication/epub+zip", ext == "epub") << file;
        } else if (ext == "html") {
            EXPECT_NE(bytes.find("<html"), std::string::npos) << file;
            EXPECT_NE(bytes.find("</html>"), std::string::npos) << file;
        } else {
            // Text and Markdown: the article's words, not a page or an archive.
            ASSERT_FALSE(bytes.empty()) << file;
            EXPECT_NE(bytes[0], '<') << file;
            EXPECT_NE(bytes.substr(0, 2), "PK") << file;
            if (title.find_first_of("<>&*_[]#`\\") == std::string::npos) {
                EXPECT_NE(bytes.find(title), std::string::npos) << file;
            }
        }
    }

    static void expectValidEpubs(const std::vector<std::string>& paths) {
        if (!qbtest::epubcheckAvailable()) GTEST_FAIL() << "the EPUB validator is not installed";
        for (const auto& [path, result] : qbtest::epubcheck(paths))
            EXPECT_TRUE(result.ok) << path << "\n" << result.output;
    }

    static std::unique_ptr<qbtest::LoopbackHttpServer> server_;
    qbtest::TempDir work;
    qbtest::TempDir data;
};

std::unique_ptr<qbtest::LoopbackHttpServer> CliConvert::server_;

// Runs the jobs on a few threads; each job starts one program.
void inParallel(std::size_t count, const std::function<void(std::size_t)>& job) {
    std::atomic<std::size_t> next{0};
    std::vector<std::future<void>> workers;
    for (int w = 0; w < 4; ++w)
        workers.push_back(std::async(std::launch::async, [&] {
            for (std::size_t i; (i = next++) < count;) job(i);
        }));
    for (auto& w : workers) w.get();
}

TEST_F(CliConvert, SavedPagesIntoEveryFormat) {
    if (!onlyLoopback()) GTEST_SKIP() << "SKIPPED LOUDLY: the saved pages name public images; run inside unshare -n";
    const auto names = qbtest::webPageNames();
    ASSERT_EQ(names.size(), 26u);
    struct Job {
        std::string name;
        std::string ext;
        ProgramRun run;
    };
    std::vector<Job> jobs;
    for (const auto& name : names)
        for (const auto& ext : kExtensions) jobs.push_back({name, ext, {}});
    // EPUBs come through a redirect, the other formats straight.
    inParallel(jobs.size(), [&](std::size_t i) {
        auto& job = jobs[i];
        const std::string path = (job.ext == "epub" ? "/moved/" : "/pages/") + job.name;
        job.run = convert(server_->url(path), "out/" + job.name + "." + job.ext);
    });
    // Each page's article, read once for its six formats.
    std::map<std::string, qb::Article> articles;
    for (const auto& name : names)
        articles.emplace(name, articleOf(qb::InputKind::url, qbtest::readAll(qbtest::webPagesDir() / name / "source.html"),
                                         server_->url("/pages/" + name)));
    std::vector<std::string> epubs;
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.name + "." + job.ext);
        const qb::Article& article = articles.at(job.name);
        const bool fetchesImages = (job.ext == "epub" || job.ext == "zip") && !article.images.empty();
        const fs::path written = work / "out" / (job.name + "." + job.ext);
        // Inside the test's namespace only images written into the page itself can be had: the
        // count is of the pictures in the book, and every other image gets its warning line.
        int loaded = -1;
        std::string warnings;
        if (fetchesImages && fs::exists(written)) {
            loaded = static_cast<int>(bookPictures(qbtest::readAll(written)).size());
            std::size_t lines = 0;
            for (std::size_t at = 0; (at = job.run.err.find("Warning: Image ", at)) != std::string::npos; ++at) ++lines;
            EXPECT_EQ(lines + static_cast<std::size_t>(loaded), article.images.size()) << job.run.err;
            warnings = job.run.err;
        }
        const std::string requested = server_->url((job.ext == "epub" ? "/moved/" : "/pages/") + job.name);
        expectReport(job.run, "Fetching " + requested + "...\n", article, job.ext, loaded, written,
                     "out/" + job.name + "." + job.ext, warnings);
        if (job.ext == "epub") epubs.push_back((work / "out" / (job.name + ".epub")).string());
    }
    expectValidEpubs(epubs);
}

TEST_F(CliConvert, MissingImageIsLeftOutAndRepeatsCountOnce) {
    const qb::Article article = articleOf(qb::InputKind::url, kBirdsPage, server_->url("/birds"));
    ASSERT_EQ(article.title, "Paper Birds");
    ASSERT_GE(article.images.size(), 2u);
    std::vector<std::string> epubs;
    for (const auto& ext : kExtensions) {
        SCOPED_TRACE(ext);
        const std::string out = "out/birds." + ext;
        const auto run = convert(server_->url("/birds"), out);
        const bool images = ext == "epub" || ext == "zip";
        expectReport(run, "Fetching " + server_->url("/birds") + "...\n", article, ext, images ? 1 : -1, work / out,
                     out, images ? leftOutLine(server_->url("/img/missing.png"), "Not found (HTTP 404).") : "");
        if (ext == "epub") epubs.push_back((work / out).string());
    }
    // With images switched off nothing is fetched and no images line is printed.
    settings(R"({"build": {"includeImages": false}})");
    const auto run = convert(server_->url("/birds"), "out/plain.epub");
    expectReport(run, "Fetching " + server_->url("/birds") + "...\n", article, "epub", -1, work / "out" / "plain.epub",
                 "out/plain.epub");
    epubs.push_back((work / "out" / "plain.epub").string());
    expectValidEpubs(epubs);
}

TEST_F(CliConvert, OnlyPicturesInTheBookCountAsLoaded) {
    const qb::Article article = articleOf(qb::InputKind::url, galleryPage(), server_->url("/gallery"));
    ASSERT_EQ(article.images.size(), badPictures().size() + 1);
    // One warning line for each picture left out, in page order, naming it and why.
    std::string warnings;
    for (const auto& bad : badPictures()) warnings += leftOutLine(server_->url(bad.path), bad.reason);
    std::vector<std::string> epubs;
    for (const std::string ext : {"epub", "zip"}) {
        SCOPED_TRACE(ext);
        const std::string out = "out/gallery." + ext;
        const auto run = convert(server_->url("/gallery"), out);
        expectReport(run, "Fetching " + server_->url("/gallery") + "...\n", article, ext, 1, work / out, out,
                     warnings);
        // The book holds the good picture alone.
        const auto pictures = bookPictures(qbtest::readAll(work / out));
        ASSERT_EQ(pictures.size(), 1u);
        const qbtest::Decoded kept = qbtest::decodeImage(pictures[0].data);
        ASSERT_TRUE(kept.ok);
        EXPECT_EQ(kept.width, 80);
        if (ext == "epub") epubs.push_back((work / out).string());
    }
    expectValidEpubs(epubs);
}

TEST_F(CliConvert, ArticleFilesIntoEveryFormat) {
    const std::string markdown = "# Knots at Sea\n\nA *bowline* makes a fixed loop.\n\n## Reef knot\n\n"
                                 "Two half knots, one left and one right.\n\n- square\n- flat\n";
    const std::string text = "Tide Tables\n\nThe tide rises twice a day.\n\nSailors read the tables at dawn.\n";
    qbtest::writeAll(work / "birds.html", kBirdsPage);
    qbtest::writeAll(work / "knots.md", markdown);
    qbtest::writeAll(work / "tides.txt", text);
    struct Input {
        std::string file;
        qb::InputKind kind;
        std::string content;
    };
    std::vector<std::string> epubs;
    for (const Input& input : {Input{"birds.html", qb::InputKind::html, kBirdsPage},
                               Input{"knots.md", qb::InputKind::markdown, markdown},
                               Input{"tides.txt", qb::InputKind::text, text}}) {
        const qb::Article article = articleOf(input.kind, input.content, "", input.file);
        for (const auto& ext : kExtensions) {
            SCOPED_TRACE(input.file + " to " + ext);
            const std::string out = "out/" + input.file + "." + ext;
            const auto run = convert(input.file, out);
            // Relative images of a file have no server to come from.
            const int loaded = (ext == "epub" || ext == "zip") && !article.images.empty() ? 0 : -1;
            std::string warnings;
            if (loaded == 0)
                for (const auto& image : article.images)
                    warnings += leftOutLine(image.src, "Not a web address, so it cannot be loaded.");
            expectReport(run, "Read " + input.file + " (" + qb::app::formatBytes(input.content.size()) + ").\n", article,
                         ext, loaded, work / out, out, warnings);
            if (ext == "epub") epubs.push_back((work / out).string());
        }
    }
    expectValidEpubs(epubs);
    // Nothing but the settings would be read: no library, no records, no images.
    EXPECT_TRUE(fs::is_empty(data.path()));
}

TEST_F(CliConvert, FilesWithoutADeclaredLanguageReadInTheDirectionOfTheirLetters) {
    struct Case {
        std::string file, content, language;
        bool rtl;
    };
    const std::vector<Case> cases = {
        {"tide-he.txt", "הגאות\n\nהגאות הגיעה בצהריים, והסירות עלו עם המים.\n", "he", true},
        {"tide-ar.md", "# المد\n\nوصل المد عند الظهر، وارتفعت القوارب مع الماء.\n", "und", true},
        {"tide-ru.txt", "Прилив\n\nПрилив пришёл в полдень, и лодки поднялись вместе с водой.\n", "und", false},
        {"tide-en.md", "# The tide\n\nThe tide came in at noon and the boats rose with the water.\n", "en", false},
    };
    std::vector<std::string> epubs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        qbtest::writeAll(work / c.file, c.content);
        ASSERT_EQ(convert(c.file, "out/" + c.file + ".epub").code, 0);
        const std::string book = qbtest::readAll(work / "out" / (c.file + ".epub"));
        const std::string opf = qbtest::zipMember(book, "OEBPS/content.opf");
        EXPECT_NE(opf.find("<dc:language>" + c.language + "</dc:language>"), std::string::npos);
        EXPECT_EQ(opf.find("page-progression-direction=\"rtl\"") != std::string::npos, c.rtl);
        epubs.push_back((work / "out" / (c.file + ".epub")).string());

        ASSERT_EQ(convert(c.file, "out/" + c.file + ".html").code, 0);
        const std::string html = qbtest::readAll(work / "out" / (c.file + ".html"));
        EXPECT_NE(html.find("<html lang=\"" + c.language + (c.rtl ? "\" dir=\"rtl\">" : "\">")), std::string::npos);
    }
    expectValidEpubs(epubs);
}

TEST_F(CliConvert, PageNestedPastTheBoundIsWrittenWithAWarning) {
    // Either side of the bound: all text written, a warning line only for the deeper page.
    const int bound = qb::extract::detail::kMaxNestingDepth;
    for (const int levels : {bound - 20, bound + 20}) {
        SCOPED_TRACE(levels);
        std::string page = "<html><head><title>Deep Harbour</title></head><body><p>Harbour at dawn.</p>";
        for (int i = 0; i < levels; ++i) page += "<div>";
        page += "Bottom of the harbour.";
        for (int i = 0; i < levels; ++i) page += "</div>";
        page += "</body></html>";
        qbtest::writeAll(work / "deep.html", page);
        const auto run = convert("deep.html", "out/deep.txt");
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run.out.find("Wrote out/deep.txt"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, levels > bound ? "Warning: " + std::string(qb::extract::detail::deepNestingWarning) + "\n"
                                          : std::string());
        EXPECT_NE(qbtest::readAll(work / "out" / "deep.txt").find("Bottom of the harbour."), std::string::npos);
    }
}

// Pages are read as browsers read them: a header whose end tag leaves a division open ends
// there and the article after it is the book's, and a page written with CR LF gives line feeds,
// not a character reference to CR in every line of its code.
TEST_F(CliConvert, PagesAreReadAsBrowsersReadThem) {
    const std::vector<std::string> paragraphs = {
        "The old quay opened again on Monday after two years of repairs, and the first boats tied up before dawn "
        "while a small crowd watched from the harbour wall.",
        "Engineers replaced the timber piles with concrete, raised the deck by half a metre against storm tides, "
        "and fitted new ladders and lights along the whole length of the berth.",
        "Fishermen said the work came just in time for the herring season, and the harbour master promised that "
        "the slipway at the north end would follow before winter."};
    std::string quay =
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>The quay reopens</title></head>\n"
        "<body><header><div class=\"top\"><a href=\"/\">Harbour News</a> <a href=\"/local\">Local</a></header>\n"
        "<main><article><h1>The quay reopens</h1>";
    for (const std::string& p : paragraphs) quay += "<p>" + p + "</p>";
    quay += "</article></main>\n<footer>Harbour News, 2024</footer></body></html>\n";
    std::string crlf = quay;
    for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.insert(at, "\r");
    crlf.insert(crlf.find("</article>"), "<pre>one\r\ntwo\rthree</pre>");
    qbtest::writeAll(work / "quay.html", quay);
    qbtest::writeAll(work / "crlf.html", crlf);
    for (const char* name : {"quay", "crlf"}) {
        SCOPED_TRACE(name);
        const auto run = convert(std::string(name) + ".html", std::string("out/") + name + ".epub");
        ASSERT_EQ(run.code, 0) << run.err;
        std::string xhtml;
        for (const qbtest::ZipMember& member : qbtest::readZip(qbtest::readAll(work / "out" / (std::string(name) + ".epub"))))
            if (member.name.find(".xhtml") != std::string::npos) xhtml += member.data;
        for (const std::string& p : paragraphs) EXPECT_NE(xhtml.find(p), std::string::npos) << p;
        EXPECT_EQ(xhtml.find("&#13;"), std::string::npos);
        EXPECT_EQ(xhtml.find('\r'), std::string::npos);
    }
    std::string xhtml;
    for (const qbtest::ZipMember& member : qbtest::readZip(qbtest::readAll(work / "out" / "crlf.epub")))
        xhtml += member.data;
    EXPECT_NE(xhtml.find("one\ntwo\nthree"), std::string::npos);
}

TEST_F(CliConvert, JapanesePageCountsEachCharacterAsAWord) {
    // 15 kana and kanji and a full stop per sentence, ten sentences per paragraph, no spaces.
    std::string sentences;
    for (int i = 0; i < 10; ++i) sentences += "猫は朝早く起きて窓の外を見ます。";
    std::string page = "<html lang=\"ja\"><head><meta charset=\"utf-8\"><title>猫の一日の過ごし方について</title></head>"
                       "<body><article>";
    for (int i = 0; i < 6; ++i) page += "<p>" + sentences + "</p>";
    page += "</article></body></html>";
    qbtest::writeAll(work / "neko.html", page);
    const auto run = convert("neko.html", "out/neko.txt");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("\nWords: 900, headings: 0, images: 0\n"), std::string::npos) << run.out;
    // 960 characters with the full stops, read and laid out by character: about 555 a page in
    // the default style, as the device preview holds them (not 900 "words" at 170 a page).
    EXPECT_NE(run.out.find(", about 2 pages).\n"), std::string::npos) << run.out;
}

// Any extension that names no output format gives an EPUB, and one line says so; no
// extension at all gives an EPUB without a word.
TEST_F(CliConvert, OutputExtensionChoosesTheFormat) {
    qbtest::writeAll(work / "tides.txt", "Tide Tables\n\nThe tide rises twice a day.\n");
    const auto unknown = [](const std::string& extension) {
        return "Warning: The extension ." + extension +
               " is not an output format (epub, html, txt, md, zip); the file is written as EPUB.\n";
    };
    struct Case {
        std::string out;
        std::string format;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"out/a.htm", "epub", unknown("htm")},   {"out/a.markdown", "epub", unknown("markdown")},
        {"out/noext", "epub", ""},               {"out/a.text", "epub", unknown("text")},
        {"out/B.ZIP", "zip", ""},                {"out/c.Html", "html", ""},
        {"out/d.MD", "md", ""},                  {"out.d/e", "epub", ""},
        {"out/article.json", "epub", unknown("json")}, {"out/f.EPUB", "epub", ""},
    };
    for (const auto& [out, format, err] : cases) {
        const auto run = convert("tides.txt", out);
        ASSERT_EQ(run.code, 0) << out << run.err;
        EXPECT_EQ(run.err, err) << out;
        expectFormat(work / out, format, "Tide Tables");
    }
}

TEST_F(CliConvert, ReadableFileIsNeverFetched) {
    // A file whose name looks like an address is read; a name that is no file is fetched.
    qbtest::writeAll(work / "example.org", "Harbour Notes\n\nBoats rest in the harbour.\n");
    auto run = convert("example.org", "out/a.txt");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "Read example.org (42 B).");

    const int closed = qbtest::closedLoopbackPort();
    run = convert("127.0.0.1:" + std::to_string(closed) + "/story.html", "out/b.txt");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "Fetching https://127.0.0.1:" + std::to_string(closed) + "/story.html...\n");
    EXPECT_EQ(run.err.substr(0, 14), "Fetch failed: ");
    EXPECT_EQ(run.err.substr(run.err.size() - 10), " (HTTP 0)\n");
    EXPECT_FALSE(fs::exists(work / "out" / "b.txt"));

    // An address without a scheme is tried with https; a server that speaks plain HTTP is named,
    // with the address to try instead.
    const std::string host = "127.0.0.1:" + std::to_string(server_->port());
    run = convert(host + "/birds", "out/c.txt");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "Fetching https://" + host + "/birds...\n");
    EXPECT_EQ(run.err, "Fetch failed: The server at " + host + " does not speak HTTPS; try http://" + host +
                           "/birds. (HTTP 0)\n");
    EXPECT_FALSE(fs::exists(work / "out" / "c.txt"));
}

// A folder as --out, also through a link, is refused before anything is read or fetched:
// no request reaches the site or the wiki and nothing but the reason is printed.
TEST_F(CliConvert, FolderAsOutputIsRefusedBeforeTheFetch) {
    std::atomic<int> requests{0};
    qbtest::LoopbackHttpServer site;
    site.server().Get("/birds", [&requests](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content(kBirdsPage, "text/html; charset=utf-8");
    });
    site.start();
    qbtest::FakeWikiApi api;
    api.addPage("en", "Kites", paragraphs("kites", 3));
    qbtest::writeAll(work / "tides.txt", "Tide Tables\n\nThe tide rises twice a day.\n");
    fs::create_directories(work / "books");
    fs::create_directory_symlink("books", work / "shelf.epub");
    const std::vector<std::vector<std::string>> commands = {
        {"--convert", site.url("/birds")},
        {"--convert", "127.0.0.1:" + std::to_string(site.port()) + "/birds"},
        {"--convert", "tides.txt"},
        {"--pack", "Kites"},
    };
    for (const std::string target : {"books", "shelf.epub"}) {
        for (std::vector<std::string> args : commands) {
            SCOPED_TRACE(args[1] + " > " + target);
            args.insert(args.end(), {"--out", target});
            const auto run = qbtest::runQuillbeam(
                args, {{"QB_DATA_DIR", data.str()}, {qb::extract::kWikiApiBaseEnv, api.apiBase()}}, work.str());
            EXPECT_EQ(run.code, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "Error: cannot write " + target + ": it is a folder.\n");
        }
    }
    EXPECT_EQ(requests.load(), 0);
    EXPECT_EQ(api.requestCount(), 0);
    EXPECT_TRUE(fs::is_empty(work / "books"));
}

TEST_F(CliConvert, WikipediaArticlesComeThroughTheApi) {
    qbtest::FakeWikiApi api;
    api.addPage("de", "Papierflieger", "<p>Ein <b>Papierflieger</b> ist ein Flugzeug aus Papier.</p>" +
                                           paragraphs("Flieger", 3));
    const std::string url = "https://de.wikipedia.org/wiki/Papierflieger";
    const auto run = qbtest::runQuillbeam({"--convert", url, "--out", "out/flieger.md"},
                                          {{"QB_DATA_DIR", data.str()}, {qb::extract::kWikiApiBaseEnv, api.apiBase()}},
                                          work.str());
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "Fetching " + url + " (Wikipedia API)...\n");
    EXPECT_NE(run.out.find("\nTitle: Papierflieger\n"), std::string::npos) << run.out;
    ASSERT_EQ(api.requestCount(), 1);
    EXPECT_EQ(api.requests()[0].lang, "de");
    EXPECT_EQ(api.requests()[0].params.at("action"), "parse");
}

TEST_F(CliConvert, RefusalsAndFailures) {
    qbtest::writeAll(work / "empty.html", "");
    qbtest::writeAll(work / "tides.txt", "Tide Tables\n\nThe tide rises twice a day.\n");
    fs::create_directories(work / "taken.epub");
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    const std::string gone = server_->url("/gone");
    const std::string loop = server_->url("/loop");
    const std::string picture = server_->url("/img/crane.png");
    const std::string download = server_->url("/download");
    const std::vector<Case> cases = {
        {{"--convert", "tides.txt"}, "", "Error: --convert needs --out <file>.\n"},
        {{"--convert", "no such file here", "--out", "x.epub"}, "",
         "Error: no such file here is not a file or an http(s) URL.\n"},
        {{"--convert", "ftp://127.0.0.1/a", "--out", "x.epub"}, "",
         "Error: ftp://127.0.0.1/a is not a file or an http(s) URL.\n"},
        {{"--convert", gone, "--out", "x.epub"}, "Fetching " + gone + "...\n", "Fetch failed: The site answered with HTTP 404. Check the address. (HTTP 404)\n"},
        {{"--convert", loop, "--out", "x.epub"}, "Fetching " + loop + "...\n",
         "Fetch failed: The site sent too many redirects. (HTTP 302)\n"},
        // A picture is no page: nothing is extracted or written.
        {{"--convert", picture, "--out", "x.epub"}, "Fetching " + picture + "...\n",
         "Error: This is not a web page: " + picture + " answered with image/png.\n"},
        // Nor is a PDF under a type that could be anything.
        {{"--convert", download, "--out", "x.epub"}, "Fetching " + download + "...\n",
         "Error: This is not a web page: " + download + " answered with application/octet-stream.\n"},
    };
    for (const auto& c : cases) {
        const auto run = qbtest::runQuillbeam(c.args, {{"QB_DATA_DIR", data.str()}}, work.str());
        EXPECT_EQ(run.code, 1) << c.args[1];
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_FALSE(fs::exists(work / "x.epub"));

    // The target is a folder: refused before the input is read.
    auto run = convert("tides.txt", "taken.epub");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "Error: cannot write taken.epub: it is a folder.\n");
    EXPECT_EQ(run.out, "");

    // An empty page is refused before extraction.
    run = convert("empty.html", "out/e.epub");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "Read empty.html (0 B).\n");
    EXPECT_EQ(run.err, "Error: The input is empty: empty.html\n");
    EXPECT_FALSE(fs::exists(work / "out" / "e.epub"));
}

// A picture, a PDF or another file that is no article is refused as the window refuses it:
// by its first bytes or a NUL byte, whatever its name says, and nothing is written.
TEST_F(CliConvert, LocalFileThatIsNoArticleIsRefused) {
    std::vector<qbtest::SignedFile> files = qbtest::nonPageFiles();
    files.push_back({"program", std::string("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0", 16)});
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string name = "file" + std::to_string(i) + (i % 2 ? ".html" : ".png");
        SCOPED_TRACE(files[i].kind + " in " + name);
        qbtest::writeAll(work / name, files[i].bytes);
        const auto run = convert(name, "out/x.epub");
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, "Read " + name + " (" + qb::app::formatBytes(files[i].bytes.size()) + ").\n");
        EXPECT_EQ(run.err, "Error: This is not an HTML, Markdown or text file: " + name + "\n");
    }
    EXPECT_TRUE(fs::is_empty(work / "out"));
}

// Notes and pages whose first letters are those of a file signature are text: read from a
// file, or fetched as a page or as a download of unknown type, each converts.
TEST_F(CliConvert, TextThatStartsLikeAFileSignatureConverts) {
    struct Note {
        std::string file;
        std::string content;
        std::string type;  // as a page
        std::string marker;
    };
    const std::vector<Note> notes = {
        {"ftyp.md", "### ftyp box\n\nEvery MP4 file opens with a box that names its brand.\n", "text/markdown",
         "names its brand"},
        {"boxes.html", "<h1>ftyp, moov and mdat</h1><p>The three boxes that every MP4 file holds.</p>", "text/html",
         "every MP4 file holds"},
        {"riff.txt", "RIFF is the Resource Interchange File Format.\n\nWAVE and WEBP are built on it.\n",
         "text/plain", "built on it"},
        {"pdf.md", "%PDF-1.7 is the version line that opens a PDF file.\n\nA comment of high bytes follows.\n",
         "text/markdown", "high bytes follows"},
        {"ogg.txt", "OggS marks each page of an Ogg stream.\n\nA version byte comes next.\n", "text/plain",
         "version byte comes next"},
        {"gif.md", "GIF89a is the picture format that moves.\n\nIts frames loop.\n", "text/markdown",
         "frames loop"},
        {"woff.txt", "wOFF and wOF2 wrap a font for the web.\n\nBrowsers unwrap them.\n", "text/plain",
         "Browsers unwrap them"},
        {"fonts.txt", "ttcf is a font collection's tag.\n\nOne file, many faces.\n", "text/plain",
         "many faces"},
    };
    qbtest::LoopbackHttpServer site;
    site.server().Get(R"(/note/(\d+)/(page|download))", [&notes](const httplib::Request& req, httplib::Response& res) {
        const Note& note = notes.at(std::stoul(req.matches[1]));
        res.set_content(note.content, req.matches[2] == "page" ? note.type : "application/octet-stream");
    });
    site.start();
    for (const Note& note : notes) qbtest::writeAll(work / note.file, note.content);
    inParallel(notes.size() * 3, [&](std::size_t i) {
        const Note& note = notes[i / 3];
        const std::string input = i % 3 == 0   ? note.file
                                  : i % 3 == 1 ? site.url("/note/" + std::to_string(i / 3) + "/page")
                                               : site.url("/note/" + std::to_string(i / 3) + "/download");
        SCOPED_TRACE(input);
        const std::string out = "out/" + std::to_string(i) + ".txt";
        const auto run = convert(input, out);
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_NE(qbtest::readAll(work / out).find(note.marker), std::string::npos);
    });
}

// An output path that names no regular file: a link is written through (the link stays), a
// device is written into (a full one fails with the reason), a folder or a socket is refused
// with the reason before anything is written.
TEST_F(CliConvert, OutputThroughLinksAndIntoDevicesButNeverOntoFolders) {
    qbtest::writeAll(work / "tides.txt", "Tide Tables\n\nThe tide rises twice a day.\n");
    qbtest::writeAll(work / "out" / "old.txt", "old");
    fs::create_symlink("out/old.txt", work / "to-old.txt");
    fs::create_symlink(work / "out" / "new.txt", work / "to-new.txt");
    for (const auto& [link, target] : {std::pair{"to-old.txt", "old.txt"}, std::pair{"to-new.txt", "new.txt"}}) {
        SCOPED_TRACE(link);
        const auto run = convert("tides.txt", link);
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run.out.find(std::string("\nWrote ") + link + " ("), std::string::npos) << run.out;
        EXPECT_TRUE(fs::is_symlink(work / link));
        EXPECT_NE(qbtest::readAll(work / "out" / target).find("The tide rises twice a day."), std::string::npos);
    }

    // A device that takes everything.
    const auto sink = convert("tides.txt", "/dev/null");
    EXPECT_EQ(sink.code, 0) << sink.err;
    EXPECT_NE(sink.out.find("\nWrote /dev/null ("), std::string::npos) << sink.out;

    {
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (work / "socket.txt").c_str());
        ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(listener);
    }
    struct Special {
        std::string name;
        fs::file_type type;
        std::string reason;
    };
    std::vector<Special> specials = {{"out", fs::file_type::directory, "it is a folder"},
                                     {"socket.txt", fs::file_type::socket, "it is a socket"}};
    const bool root = ::geteuid() == 0;
    if (root) {
        // A copy of /dev/full, on which every write fails.
        ASSERT_EQ(::mknod((work / "full.txt").c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
        specials.push_back({"full.txt", fs::file_type::character, "no space left on device"});
    }
    for (const auto& [name, type, reason] : specials) {
        SCOPED_TRACE(name);
        const auto run = convert("tides.txt", name);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err, "Error: cannot write " + name + ": " + reason + ".\n");
        EXPECT_EQ(run.out.find("Wrote"), std::string::npos) << run.out;
        EXPECT_EQ(fs::symlink_status(work / name).type(), type);
    }
    const std::vector<fs::path> left(fs::directory_iterator(work / "out"), fs::directory_iterator());
    EXPECT_EQ(left.size(), 2u);  // old.txt and new.txt, no temporary file
    if (!root) GTEST_SKIP() << "SKIPPED LOUDLY: the device node case needs root";
}

// Writes bytes into a named pipe once a reader opens it; gives up when it ends unread.
class FifoFeeder {
public:
    FifoFeeder(const fs::path& path, std::string bytes) : path_(path), bytes_(std::move(bytes)) {
        if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        thread_ = std::thread([this] { feed(); });
    }
    ~FifoFeeder() {
        stop_ = true;
        thread_.join();
    }
    FifoFeeder(const FifoFeeder&) = delete;
    FifoFeeder& operator=(const FifoFeeder&) = delete;

private:
    void feed() {
        // A reader that leaves early gives EPIPE here, not a signal for the whole test.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        while (!stop_) {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            ::fcntl(fd, F_SETFL, 0);
            for (std::size_t done = 0; done < bytes_.size();) {
                const ssize_t n = ::write(fd, bytes_.data() + done, bytes_.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(fd);
            return;
        }
    }

    fs::path path_;
    std::string bytes_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A pipe or a named pipe the user names is read like a file: standard input, a process
// substitution and a FIFO each give the book of the page.
TEST_F(CliConvert, ReadsPipesTheUserNames) {
    qbtest::writeAll(work / "birds.html", kBirdsPage);
    settings(R"({"build": {"includeImages": false}})");
    const qb::Article article = articleOf(qb::InputKind::html, kBirdsPage, "", "birds.fifo");
    const std::string size = " (" + qb::app::formatBytes(kBirdsPage.size()) + ").\n";
    struct Case {
        std::string label;
        std::string script;
        std::string readLine;  // up to the path's last part, which the shell chooses for <(...)
    };
    const Case cases[] = {
        {"standard input", R"(cat birds.html | "$0" --convert /dev/stdin --out out/stdin.txt)", "Read /dev/stdin"},
        {"process substitution", R"(exec "$0" --convert <(cat birds.html) --out out/sub.txt)", "Read /dev/fd/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto run = throughShell(c.script, {}, work.path(), data.path());
        ASSERT_EQ(run.code, 0) << run.err;
        const std::string first = run.out.substr(0, run.out.find('\n') + 1);
        EXPECT_EQ(first.substr(0, c.readLine.size()), c.readLine) << first;
        EXPECT_TRUE(first.ends_with(size)) << first;
        EXPECT_NE(run.out.find("\nTitle: Paper Birds\n"), std::string::npos) << run.out;
    }
    EXPECT_EQ(qbtest::readAll(work / "out" / "stdin.txt"), qbtest::readAll(work / "out" / "sub.txt"));

    FifoFeeder feeder(work / "birds.fifo", kBirdsPage);
    const auto run = convert("birds.fifo", "out/fifo.epub");
    expectReport(run, "Read birds.fifo" + size, article, "epub", -1,
                 work / "out" / "fifo.epub", "out/fifo.epub");
}

// Every local input is held to the page limit while it is read: a file past it is refused by
// its size and a pipe or device as soon as it runs past it, never read whole first.
TEST_F(CliConvert, LocalInputsAreHeldToThePageLimit) {
    const std::uint64_t limit = qb::extract::kMaxPageBytes;
    // Sparse files: no disk space used.
    const auto sized = [&](const std::string& name, std::uint64_t size) {
        qbtest::writeAll(work / name, "");
        fs::resize_file(work / name, size);
        return name;
    };
    const std::string tooLarge = "Error: The file is too large (more than 64 MiB): ";
    const std::string zeros = "Error: This is not an HTML, Markdown or text file: ";
    expectRefusals({
        {"exec \"$0\" --convert " + sized("at.html", limit) + " --out out/x.epub",
         "Read at.html (" + qb::app::formatBytes(limit) + ").\n", zeros + "at.html\n"},
        {"exec \"$0\" --convert " + sized("over.html", limit + 1) + " --out out/x.epub", "", tooLarge + "over.html\n"},
        {"head -c " + std::to_string(limit) + " /dev/zero | \"$0\" --convert /dev/stdin --out out/x.epub",
         "Read /dev/stdin (" + qb::app::formatBytes(limit) + ").\n", zeros + "/dev/stdin\n"},
        {"head -c " + std::to_string(limit + 1) + " /dev/zero | \"$0\" --convert /dev/stdin --out out/x.epub", "",
         tooLarge + "/dev/stdin\n"},
        {"exec \"$0\" --convert /dev/zero --out out/x.epub", "", tooLarge + "/dev/zero\n"},
    });

    // A file of 1 GiB is refused at once, in a small part of its size in memory. The program
    // starts as a copy of this test, whose size counts in its peak.
    const std::string huge = sized("huge.html", 1ull << 30);
    const long testKib = qbtest::statusKib("VmRSS");
    const auto run = qbtest::runQuillbeam({"--convert", huge, "--out", "out/x.epub"}, {{"QB_DATA_DIR", data.str()}},
                                          work.str(), 60000);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, tooLarge + "huge.html\n");
    ASSERT_GT(testKib, 0);
    EXPECT_LT(run.peakKib, testKib + 256 * 1024) << "peak KiB of the program; this test holds " << testKib;
}

// An input with nothing in it, or nothing but white space, writes no book: a file, standard
// input, a fetched page; one visible character is enough for a book.
TEST_F(CliConvert, EmptyInputsAreRefused) {
    const std::string blank = " \n\t\r\n\xc2\xa0\xe3\x80\x80\xef\xbb\xbf\n";  // NBSP, ideographic space, BOM
    qbtest::writeAll(work / "empty.txt", "");
    qbtest::writeAll(work / "blank.md", blank);
    qbtest::writeAll(work / "dot.txt", blank + "." + blank);
    qbtest::LoopbackHttpServer pages;
    pages.server().Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/html"); });
    pages.server().Get("/blank", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(blank, "text/html; charset=utf-8");
    });
    pages.server().Get("/dot", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<p>.</p>", "text/html; charset=utf-8");
    });
    pages.start();
    const std::string size = qb::app::formatBytes(blank.size());
    expectRefusals({
        {"exec \"$0\" --convert empty.txt --out out/x.epub", "Read empty.txt (0 B).\n",
         "Error: The input is empty: empty.txt\n"},
        {"exec \"$0\" --convert blank.md --out out/x.epub", "Read blank.md (" + size + ").\n",
         "Error: The input holds only white space: blank.md\n"},
        {"exec \"$0\" --convert /dev/stdin --out out/x.epub < /dev/null", "Read /dev/stdin (0 B).\n",
         "Error: The input is empty: /dev/stdin\n"},
        {"printf ' \\n\\n' | \"$0\" --convert /dev/stdin --out out/x.epub", "Read /dev/stdin (3 B).\n",
         "Error: The input holds only white space: /dev/stdin\n"},
        {"exec \"$0\" --convert " + pages.url("/empty") + " --out out/x.epub", "Fetching " + pages.url("/empty") + "...\n",
         "Error: The page is empty: " + pages.url("/empty") + "\n"},
        {"exec \"$0\" --convert " + pages.url("/blank") + " --out out/x.epub", "Fetching " + pages.url("/blank") + "...\n",
         "Error: The page holds only white space: " + pages.url("/blank") + "\n"},
    });

    for (const std::string& input : {std::string("dot.txt"), pages.url("/dot")}) {
        SCOPED_TRACE(input);
        const auto run = convert(input, "out/dot.epub");
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(fs::exists(work / "out" / "dot.epub"));
        fs::remove(work / "out" / "dot.epub");
    }
}

// A page or file whose article shows nothing writes no book, and a file already at --out stays
// as it was; a page of one picture beside them is a book.
TEST_F(CliConvert, ArticlesThatShowNothingWriteNoBook) {
    const auto page = [](const std::string& body) {
        return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>The quay reopens</title>"
               "</head><body>" + body + "</body></html>";
    };
    const std::string scripted =
        page("<div id=\"app\"></div><script>document.getElementById('app').textContent = 'The quay reopens';</script>");
    const std::string invisible = page("<article><p>\u200B&#8203;&nbsp;</p><p>\u2060</p></article>");
    const std::string zeroWidth = "\u200B\n\u200B\n";
    qbtest::writeAll(work / "invisible.html", invisible);
    qbtest::writeAll(work / "zero-width.txt", zeroWidth);
    qbtest::writeAll(work / "kept.epub", "an earlier book");
    qbtest::LoopbackHttpServer pages;
    pages.server().Get("/scripted", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(scripted, "text/html; charset=utf-8");
    });
    pages.server().Get("/picture", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(page("<article><img src=\"" + server_->url("/img/crane.png") + "\" alt=\"\"></article>"),
                        "text/html; charset=utf-8");
    });
    pages.start();
    const std::string error = "Error: The page holds no article text the program could find.\n";
    expectRefusals({
        {"exec \"$0\" --convert " + pages.url("/scripted") + " --out kept.epub",
         "Fetching " + pages.url("/scripted") + "...\n", error},
        {"exec \"$0\" --convert invisible.html --out out/x.md",
         "Read invisible.html (" + qb::app::formatBytes(invisible.size()) + ").\n", error},
        {"exec \"$0\" --convert zero-width.txt --out out/x.epub",
         "Read zero-width.txt (" + qb::app::formatBytes(zeroWidth.size()) + ").\n", error},
    });
    EXPECT_EQ(qbtest::readAll(work / "kept.epub"), "an earlier book");

    const auto run = convert(pages.url("/picture"), "out/picture.epub");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(bookPictures(qbtest::readAll(work / "out" / "picture.epub")).size(), 1u);
}

}  // namespace

namespace {

TEST(CliConvertInterrupt, CtrlCDuringTheWorkStopsTheCommandAndWritesNothing) {
    // The page's server sends a first piece and then nothing until the test ends, so the
    // command is inside its work when Ctrl+C comes.
    std::promise<void> arrived;
    std::atomic<bool> release{false};
    std::atomic<bool> first{true};
    qbtest::LoopbackHttpServer server;  // after what its handler uses, so that it stops first
    server.server().Get("/stalled", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/html", [&](std::size_t, httplib::DataSink& sink) {
            if (first.exchange(false)) {
                const std::string head = "<html><head><title>Slow Harbour</title></head><body><p>The tide";
                sink.write(head.data(), head.size());
                arrived.set_value();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (release) sink.done();
            return !release;
        });
    });
    server.start();
    qbtest::TempDir work;
    qbtest::TempDir data;
    std::future<void> interrupted;
    const ProgramRun run = qbtest::runQuillbeam(
        {"--convert", server.url("/stalled"), "--out", "out.epub"}, {{"QB_DATA_DIR", data.str()}}, work.str(), 120000,
        [&](int pid) {
            interrupted = std::async(std::launch::async, [&arrived, pid] {
                if (arrived.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready) ::kill(pid, SIGINT);
            });
        });
    release = true;
    interrupted.get();
    EXPECT_EQ(run.code, 128 + SIGINT) << run.out << run.err;
    EXPECT_NE(run.err.find("Error: Stopped; nothing was written.\n"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(work.path())) << "neither the book nor a temporary file is left";
}

}  // namespace
