/*
 * Makes a new pack of candidate pages from the wizard's root. jobPackScan copies the root into a
 * ScanRequest, and scanBody lists the candidates on the job thread, by a Wikipedia scan or from
 * the links of the article at hand. The finished pack is posted to the wizard in one step, so a
 * failed or cancelled scan leaves the earlier pack in place.
 */
#include "app/core/pack/pack_scan_job.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "app/core/app.h"
#include "app/core/labels.h"
#include "spider/link_scan.h"
#include "spider/pack_fetch.h"
#include "spider/web_links.h"

namespace qb::app {

namespace {

// The root comes first and is selected. With depth 0 or no article it is the only candidate, so
// the list is never empty.
std::vector<PackCandidate> webCandidates(const ScanRequest& r) {
    PackCandidate root;
    root.key = r.key;
    root.title = r.title;
    root.url = r.url;
    root.selected = true;
    std::vector<PackCandidate> list{root};
    if (r.limits.depth > 0 && r.article) {
        // An article may link to itself; the key test keeps the root from being listed twice.
        for (PackCandidate& c : spider::collectWebLinks(*r.article, r.url, r.limits))
            if (c.key != r.key) list.push_back(std::move(c));
    }
    return list;
}

void scanBody(JobCtx& ctx, const ScanRequest& r) {
    std::vector<PackCandidate> list;
    if (r.kind == PackKind::wikipedia) {
        const spider::ProgressCallback progress = [ctx](const PackProgress& p) {
            // Skipped while the total is 0, which would divide by zero; 3 of 12 gives 0.25.
            if (p.total != 0) ctx.ctl->progress.exchange(static_cast<float>(p.done) / static_cast<float>(p.total));
            ctx.post([line = packProgressLine("scanned", p)](App& app) { app.packWizard.scanStatus = line; });
        };
        try {
            list = spider::scanWikipediaLinks({r.language, r.title, r.url}, r.limits, progress, ctx.cancelFlag());
        } catch (const spider::CancelledError&) {
            // A cancel is not a failure: scanFailed stays false and no toast appears.
            ctx.post([](App& app) { app.packWizard.scanStatus = "Scan cancelled."; });
            return;
        } catch (const std::exception& e) {
            const std::string message = e.what();
            ctx.log("Scan failed: " + message);
            ctx.post([message](App& app) {
                app.packWizard.scanStatus = "Scan failed: " + message;
                app.packWizard.scanFailed = true;
                app.toast(2, "scan failed: " + message);
            });
            return;
        }
    } else {
        list = webCandidates(r);
    }
    if (list.empty()) {
        ctx.post([](App& app) {
            app.packWizard.scanStatus = "Scan failed: no page found.";
            app.packWizard.scanFailed = true;
        });
        return;
    }
    // The list is not empty here, so falling back to its first entry is valid when no candidate
    // has depth 0.
    auto root = std::find_if(list.begin(), list.end(), [](const PackCandidate& c) { return c.depth == 0; });
    if (root == list.end()) root = list.begin();
    Pack pack = spider::newPack(r.kind, root->key, root->url, root->title + " pack", r.limits);
    spider::setPackPages(pack, list);
    // The wizard already holds this article, so its page starts out done. The front page is taken
    // for the root's because webCandidates lists the root first.
    if (r.kind == PackKind::web && r.article && !pack.pages.empty()) {
        pack.pages.front().state = PackPageState::done;
        pack.pages.front().article = *r.article;
        pack.pages.front().fetchedBodyHtml = r.article->bodyHtml;
    }
    const auto selected = std::count_if(list.begin(), list.end(), [](const PackCandidate& c) { return c.selected; });
    const std::string message =
        "found " + countOf(static_cast<std::int64_t>(list.size()), "page", "pages") + " (" + std::to_string(selected) +
        " selected).";
    ctx.log("Scan: " + message);
    ctx.post([pack = std::move(pack), message](App& app) mutable {
        PackWizard& w = app.packWizard;
        w.pack = std::move(pack);
        // The book, its pictures and its name belong to the pack being replaced. With the file
        // gone, export and send ask for a build first.
        w.file.reset();
        w.images.clear();
        w.fileName.clear();
        w.viewPageKey.clear();
        w.scanStatus = message;
        w.step = 2;
        w.issues.clear();
        w.buildStatus.clear();
        // Tells wizardTotals that its cached counts are out of date.
        ++w.revision;
        w.showPack = true;
    });
}

}  // namespace

void jobPackScan(App& app) {
    PackWizard& w = app.packWizard;
    if (!w.hasRoot) return;
    w.scanStatus = "Scanning...";
    w.scanFailed = false;
    ScanRequest r;
    r.kind = w.rootKind;
    r.language = w.rootLanguage;
    r.title = w.rootTitle;
    r.url = w.rootUrl;
    r.limits = w.limits;
    r.key = w.rootKey;
    // Only the web branch of scanBody reads the article, so a Wikipedia scan is spared the copy.
    if (w.rootKind == PackKind::web) r.article = w.rootArticle;
    app.startJob(JobKind::Pack, "Scan " + w.rootTitle, [r = std::move(r)](JobCtx& ctx) { scanBody(ctx, r); });
}

}  // namespace qb::app
