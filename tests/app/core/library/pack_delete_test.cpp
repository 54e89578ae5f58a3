// Deleting a stored pack from the library: the confirmation and the job.
#include <gtest/gtest.h>

#include "../app_test_support.h"
#include "app/core/app.h"
#include "app/core/library/library_jobs.h"
#include "app/core/library/pack_delete.h"
#include "store/data_dir_fixture.h"
#include "store/pack_store.h"

namespace {

using apptest::drain;
using qb::app::App;

// Two packs are stored and listed before each test. Asking fills app.packDelete, cancelling drops
// that request, and confirming turns it into a queued job. The pack leaves the disk and the
// library list once drain has let that job finish, so the tests look at app.jobs before draining
// and at the store after it.
class PackDeleteTest : public storetest::DataDirTest {
protected:
    App app;

    PackDeleteTest() {
        for (const char* id : {"pack-one", "pack-two"}) {
            qb::Pack pack;
            pack.id = id;
            pack.title = std::string("Title of ") + id;
            qb::store::savePack(pack);
        }
        // The packs were written straight to the store, so app.libraryPacks shows them only after
        // this refresh has been drained.
        qb::app::jobRefreshLibrary(app);
        drain(app);
    }
    std::vector<std::string> listed() const {
        std::vector<std::string> ids;
        for (const qb::Pack& p : app.libraryPacks) ids.push_back(p.id);
        return ids;
    }
};

TEST_F(PackDeleteTest, CancelDeletesNothing) {
    qb::app::askDeletePack(app, "pack-one", "Title of pack-one");
    EXPECT_EQ(app.packDelete.title, "Title of pack-one");
    qb::app::cancelDeletePack(app);
    EXPECT_TRUE(app.jobs.empty());
    // A confirmation after the cancel has nothing left to delete.
    qb::app::confirmDeletePack(app);
    EXPECT_TRUE(app.jobs.empty());
    drain(app);
    EXPECT_TRUE(exists("packs/pack-one/pack.json"));
    EXPECT_EQ(qb::store::listPacks().size(), 2u);
    for (const auto& line : apptest::logTexts(app)) EXPECT_EQ(line.find("Pack deleted"), std::string::npos) << line;
}

TEST_F(PackDeleteTest, DeleteRemovesOnlyThatPackLogsAndRefreshes) {
    ASSERT_EQ(listed().size(), 2u);
    qb::app::askDeletePack(app, "pack-one", "Title of pack-one");
    qb::app::confirmDeletePack(app);
    // The pending id is emptied on confirming, before the job has run, so the job cannot depend on
    // app.packDelete to know which pack to delete.
    EXPECT_EQ(app.packDelete.id, "");
    ASSERT_EQ(app.jobs.size(), 1u);
    EXPECT_EQ(app.jobs[0]->kind, qb::app::JobKind::Library);
    EXPECT_EQ(app.jobs[0]->name, "Delete pack");
    drain(app);
    EXPECT_FALSE(exists("packs/pack-one"));
    EXPECT_TRUE(exists("packs/pack-two/pack.json"));
    EXPECT_TRUE(apptest::logHas(app, "Pack deleted: pack-one"));
    EXPECT_EQ(listed(), std::vector<std::string>{"pack-two"});
}

}  // namespace
