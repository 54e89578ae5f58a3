// The device form's folder browser against the fake CrossPoint reader and rclone's WebDAV
// server: listing, entering, going up, creating folders and taking one as the target folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "../app_test_support.h"
#include "app/core/app.h"
#include "app/core/devices/device_actions.h"
#include "app/core/devices/folder_browser.h"
#include "store/data_dir_fixture.h"
#include "support/fake_reader_http.h"
#include "support/temp_dir.h"
#include "support/webdav_server.h"

namespace {

using apptest::drain;
using apptest::logHas;
using qb::DeviceProfile;
using qb::app::App;
using qb::app::JobKind;
using ::testing::ElementsAre;

// A reader whose folders the browser walks: one kind of server behind one interface.
class BrowsedReader {
public:
    // Needed because the fixture destroys the concrete reader through a unique_ptr to this base.
    virtual ~BrowsedReader() = default;
    virtual DeviceProfile profile() const = 0;
    virtual void addFolder(const std::string& path) = 0;
    virtual void addFile(const std::string& path) = 0;
    virtual bool hasFolder(const std::string& path) const = 0;
    virtual std::size_t requestCount() const = 0;
};

class FakeHttpReader : public BrowsedReader {
public:
    FakeHttpReader() { reader_.start(); }
    DeviceProfile profile() const override { return reader_.profile("/Books/Quillbeam/"); }
    void addFolder(const std::string& path) override { reader_.addFolder(path); }
    void addFile(const std::string& path) override { reader_.addFile(path, "data"); }
    bool hasFolder(const std::string& path) const override { return reader_.hasFolder(path); }
    std::size_t requestCount() const override { return reader_.requests().size(); }

private:
    qbtest::FakeReaderHttp reader_;
};

class RcloneReader : public BrowsedReader {
public:
    // The server serves the temporary folder itself, so addFolder, addFile and hasFolder can work
    // on the disk directly without going through WebDAV.
    RcloneReader() : server_(root_.str()) {}
    DeviceProfile profile() const override {
        DeviceProfile p;
        p.name = "WebDAV";
        p.host = server_.host();
        p.port = server_.port();
        p.method = qb::TransportMethod::webdav;
        return p;
    }
    // The leading slash is cut off because joining an absolute path with / would discard root_ and
    // point at the real file system. Paths must therefore start with a slash: "/Books/.git"
    // becomes Books/.git below root_.
    void addFolder(const std::string& path) override { std::filesystem::create_directories(root_.path() / path.substr(1)); }
    void addFile(const std::string& path) override { qbtest::writeAll(root_.path() / path.substr(1), "data"); }
    bool hasFolder(const std::string& path) const override {
        return std::filesystem::is_directory(root_.path() / path.substr(1));
    }
    // With a constant 0, a before and after comparison of request counts holds trivially here;
    // only FakeHttpReader really tests it.
    std::size_t requestCount() const override { return 0; }  // not counted

private:
    // Must stay declared before server_, whose constructor uses its path. Members are destroyed in
    // reverse order, so the server also goes before its folder does.
    qbtest::TempDir root_;
    qbtest::WebDavServer server_;
};

// Runs the same steps against both kinds of server. SetUp picks the reader from the parameter,
// fills it with one fixed tree and loads its profile into the device form, which the tests then
// drive through the folder browser functions.
class FolderBrowserTest : public storetest::DataDirTest, public ::testing::WithParamInterface<std::string> {
protected:
    App app;
    std::unique_ptr<BrowsedReader> reader;

    void SetUp() override {
        if (GetParam() == "webdav") {
            if (!qbtest::WebDavServer::available()) GTEST_SKIP() << "SKIPPED LOUDLY: rclone is not installed";
            reader = std::make_unique<RcloneReader>();
        } else {
            reader = std::make_unique<FakeHttpReader>();
        }
        // The counts expected in the tests come from this tree: the root has two folders and no
        // files, and /Books has one visible folder, one hidden folder and two files.
        reader->addFolder("/Books/Quillbeam");
        reader->addFolder("/Books/.git");
        reader->addFolder("/Comics");
        reader->addFile("/Books/a.epub");
        reader->addFile("/Books/b.txt");
        qb::app::editDevice(app, reader->profile(), false);
    }

    // Returns a reference, so assigning to form().targetFolder changes the form that the browser
    // functions read and write.
    DeviceProfile& form() { return app.deviceForm.profile; }
    std::string lastToast() const { return app.toasts.empty() ? std::string() : app.toasts.back().text; }
};

TEST_P(FolderBrowserTest, WalksCreatesAndChoosesAFolder) {
    auto& state = app.deviceForm;
    // The target folder does not exist yet: the panel falls back to the root and says why.
    form().targetFolder = "Books\\Sub";
    qb::app::toggleFolderBrowser(app, form());
    EXPECT_TRUE(state.browserOpen);
    ASSERT_EQ(app.jobs.size(), 1u);
    // The typed "Books\Sub" is normalised before listing: the backslash becomes a slash, and a
    // leading and a trailing slash are added.
    EXPECT_EQ(app.jobs.front()->name, "List /Books/Sub/");
    EXPECT_EQ(app.jobs.front()->kind, JobKind::DeviceFolder);
    EXPECT_TRUE(app.isJobRunning(JobKind::DeviceFolder));
    drain(app);
    EXPECT_EQ(state.browserPath, "/");
    EXPECT_TRUE(state.browserListed);
    EXPECT_EQ(state.browserError, "");
    EXPECT_THAT(qb::app::visibleFolders(state.browserEntries), ElementsAre("Books", "Comics"));
    // The text between the parentheses is the server's error and is not compared here; only the
    // start and the end of the line are checked. rfind with position 0 works as a "starts with"
    // test.
    bool explained = false;
    for (const auto& line : app.log)
        explained = explained || (line.text.rfind("/Books/Sub/ cannot be read (", 0) == 0 &&
                                  line.text.find("). Showing the root.") != std::string::npos);
    EXPECT_TRUE(explained);
    EXPECT_TRUE(logHas(app, "Folder /: 2 item(s)."));

    // Into Books: a hidden folder and two files are "other items".
    qb::app::browseInto(app, form(), "Books");
    // The finished root listing has left the job list by now, so front() is the new job.
    EXPECT_EQ(app.jobs.front()->name, "List /Books/");
    drain(app);
    EXPECT_EQ(state.browserPath, "/Books/");
    EXPECT_THAT(qb::app::visibleFolders(state.browserEntries), ElementsAre("Quillbeam"));
    // The three other items are .git, a.epub and b.txt; the hidden folder is counted but not
    // offered by visibleFolders.
    EXPECT_EQ(qb::app::folderCountsLine(state.browserEntries), "1 folder(s), 3 other item(s).");

    // A new folder, typed with blanks around it.
    state.newFolderOpen = true;
    state.newFolderName = " Notes ";
    qb::app::createBrowsedFolder(app, form());
    // The job name keeps the text as typed, which gives two blanks before Notes, while the folder
    // on the device gets the trimmed name.
    EXPECT_EQ(app.jobs.front()->name, "New folder  Notes ");
    // Covers two steps: the creation and the listing of the new folder that follows it. That is
    // why the panel already stands in /Books/Notes/ below.
    drain(app);
    EXPECT_TRUE(reader->hasFolder("/Books/Notes"));
    EXPECT_TRUE(logHas(app, "Folder created: /Books/Notes/"));
    EXPECT_EQ(app.toasts.at(0).text, "folder /Books/Notes/ created");
    EXPECT_FALSE(state.newFolderOpen);
    // Success closes the input but leaves the typed text, blanks included, in the field.
    EXPECT_EQ(state.newFolderName, " Notes ");
    EXPECT_EQ(state.browserPath, "/Books/Notes/");
    EXPECT_TRUE(state.browserListed);
    EXPECT_EQ(qb::app::folderCountsLine(state.browserEntries), "0 folder(s), 0 other item(s).");

    // Copies the browsed path into the form's target folder and closes the panel.
    qb::app::useBrowsedFolder(app, form());
    EXPECT_EQ(form().targetFolder, "/Books/Notes/");
    EXPECT_FALSE(state.browserOpen);
    EXPECT_EQ(lastToast(), "folder: /Books/Notes/");

    // Up twice reaches the root.
    qb::app::toggleFolderBrowser(app, form());
    // The target folder exists this time, so the panel opens right there and the fallback to the
    // root is not taken.
    drain(app);
    EXPECT_EQ(state.browserPath, "/Books/Notes/");
    qb::app::browseUp(app, form());
    EXPECT_EQ(app.jobs.front()->name, "List /Books/");
    drain(app);
    qb::app::browseUp(app, form());
    drain(app);
    EXPECT_EQ(state.browserPath, "/");
    EXPECT_EQ(qb::app::folderCountsLine(state.browserEntries), "2 folder(s), 0 other item(s).");
}

TEST_P(FolderBrowserTest, ARefusedNameNeverReachesTheReader) {
    // Taken after SetUp, so that requests made while preparing the reader do not count.
    const std::size_t before = reader->requestCount();
    // The four names cover an empty one, one of blanks only, one with a path separator and one
    // with a colon.
    for (const std::string name : {"", "   ", "a/b", "x:y"}) {
        // Without clearing, lastToast() could return the message of the round before.
        app.toasts.clear();
        app.deviceForm.newFolderName = name;
        app.deviceForm.newFolderOpen = true;
        // Set by hand because no listing has run in this test; it is the folder in which the new
        // one would be created.
        app.deviceForm.browserPath = "/Books/";
        qb::app::createBrowsedFolder(app, form());
        drain(app);
        // The message quotes the name untrimmed, so the second round expects three blanks between
        // the quotes.
        const std::string text = "The device reported an error: \"" + name + "\" is not a valid folder name.";
        EXPECT_EQ(lastToast(), "could not create the folder: " + text);
        EXPECT_TRUE(logHas(app, "Could not create the folder: " + text));
        // A refused name leaves the input open, in contrast to a successful creation, which closes
        // it.
        EXPECT_TRUE(app.deviceForm.newFolderOpen);
    }
    EXPECT_EQ(reader->requestCount(), before);
}

// Every TEST_P above runs once per value. SetUp compares only with "webdav"; another string would
// select the HTTP reader.
INSTANTIATE_TEST_SUITE_P(Readers, FolderBrowserTest, ::testing::Values("crosspoint_http", "webdav"));

// For tests without a parameter: each one sets up the readers or profiles it needs, and the form
// starts empty.
class FolderBrowserStateTest : public storetest::DataDirTest {
protected:
    App app;
};

TEST_F(FolderBrowserStateTest, ParentFolders) {
    struct Case {
        const char* path;
        const char* parent;
    };
    // The root is its own parent, so going up stops there. In the last case the "." and ".." parts
    // are dropped, not resolved: "/a/./b/../c/" is read as a, b, c, and its parent is "/a/b/".
    // Resolving ".." would have given "/a/" instead.
    for (const Case c : {Case{"/Books/Quillbeam/", "/Books/"}, Case{"/Books/", "/"}, Case{"/", "/"},
                         Case{"Books\\Sub", "/Books/"}, Case{"/a/./b/../c/", "/a/b/"}})
        EXPECT_EQ(qb::app::parentFolder(c.path), c.parent) << c.path;
}

TEST_F(FolderBrowserStateTest, OnlyTheNewestListingIsApplied) {
    qbtest::FakeReaderHttp reader;
    reader.start();
    reader.addFolder("/Old/Inner");
    reader.addFolder("/New");
    std::vector<std::function<void()>> held;
    // Keeps the job bodies instead of starting threads, so the test decides in which order they
    // finish. The vector is captured by reference, so no job may be started once the test body has
    // ended.
    app.launchThread = [&](std::function<void()> body) { held.push_back(std::move(body)); };
    qb::app::jobList(app, reader.profile(), "/Old/", false);
    qb::app::jobList(app, reader.profile(), "/New/", false);
    ASSERT_EQ(held.size(), 2u);
    // The newer listing finishes first; pump then brings its result into the form.
    held[1]();
    app.pump();
    EXPECT_EQ(app.deviceForm.browserPath, "/New/");
    EXPECT_TRUE(app.deviceForm.browserListed);
    held[0]();  // the older listing ends last
    app.pump();
    EXPECT_EQ(app.deviceForm.browserPath, "/New/");
    // /New/ has no entries, so an Inner in this list would mean that the older result had
    // overwritten the newer one.
    EXPECT_TRUE(app.deviceForm.browserEntries.empty());
    // An outdated listing is still logged; only the panel ignores it.
    EXPECT_TRUE(logHas(app, "Folder /Old/: 1 item(s)."));
}

// A folder made on reader A ends after the form has moved to reader B and listed it: B's
// panel stays B's, and "use this folder" takes B's folder.
TEST_F(FolderBrowserStateTest, ALateNewFolderNeverReplacesANewerListing) {
    qbtest::FakeReaderHttp readerA, readerB;
    readerA.start();
    readerB.start();
    readerB.addFolder("/Shelf/Inner");
    std::vector<std::function<void()>> held;
    app.launchThread = [&](std::function<void()> body) { held.push_back(std::move(body)); };

    qb::app::editDevice(app, readerA.profile("/"), true);
    qb::app::toggleFolderBrowser(app, app.deviceForm.profile);
    // The first held body lists A's root. at() throws if no job was started, where [] would be
    // undefined.
    held.at(0)();
    app.pump();
    app.deviceForm.newFolderName = "Notes";
    // Stays held as body 1 while the form moves on. It has to keep its own copy of what it needs
    // from A, because the form's profile is about to be replaced.
    qb::app::createBrowsedFolder(app, app.deviceForm.profile);

    qb::app::editDevice(app, readerB.profile("/Shelf/"), true);
    qb::app::toggleFolderBrowser(app, app.deviceForm.profile);
    // The bodies are now, in order, A's listing, A's new folder and B's listing. The indexes used
    // below rely on this.
    ASSERT_EQ(held.size(), 3u);
    held[2]();
    app.pump();
    ASSERT_EQ(app.deviceForm.browserPath, "/Shelf/");

    held[1]();  // A's folder is made only now
    app.pump();
    // A follow-up listing of A's new folder would run here and disturb the panel, so the checks
    // below would notice its effect as well as its existence.
    for (std::size_t i = 3; i < held.size(); ++i) held[i]();  // whatever it started
    app.pump();
    EXPECT_TRUE(readerA.hasFolder("/Notes"));
    EXPECT_TRUE(logHas(app, "Folder created: /Notes/"));
    EXPECT_EQ(held.size(), 3u) << "no listing of A's new folder";
    EXPECT_EQ(app.deviceForm.browserPath, "/Shelf/");
    EXPECT_THAT(qb::app::visibleFolders(app.deviceForm.browserEntries), ElementsAre("Inner"));
    qb::app::useBrowsedFolder(app, app.deviceForm.profile);
    EXPECT_EQ(app.deviceForm.profile.targetFolder, "/Shelf/");
    // The port tells the two readers apart and shows that the chosen folder is stored with B's
    // profile.
    EXPECT_EQ(app.deviceForm.profile.port, readerB.port());
}

TEST_F(FolderBrowserStateTest, AFailedListingShowsTheExplainedErrorWithoutFallback) {
    if (!qbtest::WebDavServer::available()) GTEST_SKIP() << "SKIPPED LOUDLY: rclone is not installed";
    qbtest::TempDir root;
    // This server demands a login, and the profile below sends the right user name with a wrong
    // password.
    qbtest::WebDavServer dav(root.str(), {"reader", "secret", false});
    DeviceProfile p;
    p.name = "Locked";
    p.host = dav.host();
    p.port = dav.port();
    p.method = qb::TransportMethod::webdav;
    p.password = "wrong";
    p.username = "reader";
    // Leftovers of an earlier listing are planted to show that starting a new one resets the
    // listed flag before any answer arrives.
    app.deviceForm.browserEntries = {{"stale", 0, true}};
    app.deviceForm.browserListed = true;
    qb::app::jobList(app, p, "/Books/", false);
    EXPECT_FALSE(app.deviceForm.browserListed) << "cleared when the listing starts";
    drain(app);
    // A reference into the form, not a copy: the next jobList may change it, so it is last used
    // before that call.
    const std::string& message = app.deviceForm.browserError;
    EXPECT_EQ(message.rfind("The device refused access: ", 0), 0u) << message;
    EXPECT_FALSE(app.deviceForm.browserListed);
    // Without the fallback the panel stays on the folder that failed, so the error and the path
    // belong together.
    EXPECT_EQ(app.deviceForm.browserPath, "/Books/");
    EXPECT_TRUE(logHas(app, "Folder listing failed: " + message));

    // With the fallback, the root fails as well and its error is shown for "/".
    qb::app::jobList(app, p, "/Books/", true);
    drain(app);
    EXPECT_EQ(app.deviceForm.browserPath, "/");
    EXPECT_EQ(app.deviceForm.browserError.rfind("The device refused access: ", 0), 0u);
}

// No server is started: the message comes from the chosen method, which has no way to list
// folders, and it lands in the same browserError field as a server's refusal.
TEST_F(FolderBrowserStateTest, MethodsThatCannotListSayToTypeTheFolder) {
    DeviceProfile p;
    p.method = qb::TransportMethod::crosspointWs;
    p.host = "127.0.0.1";
    qb::app::jobList(app, p, "/", false);
    drain(app);
    EXPECT_EQ(app.deviceForm.browserError,
              "This transfer method is not available: The method crosspoint-ws cannot list folders on the device. "
              "Type the folder path.");
    // Status 0 stands for no answer at all and gets the "Could not reach the device" wording in
    // front of the error's own text.
    EXPECT_EQ(qb::app::transferFailureText(qb::TransferError(0, "No answer.")), "Could not reach the device: No answer.");
}

}  // namespace
