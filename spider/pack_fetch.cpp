/*
 * Creates packs, fills them with pages and runs the download that gives each selected page its
 * article. A FetchRun moves the root to the front, lists the pages that still need work, then
 * takes them one by one through pacing, download, extraction and image limiting. Page states live
 * in the pack itself, which is how a later run knows what is missing; counters and issues belong
 * to the single run. Every step is reported through emit.
 */
#include "spider/pack_fetch.h"

#include "core/helpers.h"
#include "extract/article/article_text.h"
#include "spider/pack_rewrite.h"
#include "spider/patterns.h"
#include "spider/redirects.h"
#include "spider/titles.h"
#include "spider/wiki_page.h"
#include "spider/wiki_request.h"

#include <algorithm>
#include <stdexcept>

namespace qb::spider {

qb::Pack newPack(qb::PackKind kind, const std::string& rootKey, const std::string& rootUrl, const std::string& title,
                 const qb::PackLimits& limits) {
    qb::Pack pack;
    pack.id = qb::newUuid();
    pack.kind = kind;
    pack.title = title;
    pack.rootKey = rootKey;
    pack.rootUrl = rootUrl;
    pack.limits = limits;
    pack.createdAt = qb::nowIso8601();
    pack.updatedAt = pack.createdAt;
    return pack;
}

// Builds the pages from nothing, so articles, errors and file names of the former pages are lost.
void setPackPages(qb::Pack& pack, const std::vector<qb::PackCandidate>& candidates) {
    pack.pages.clear();
    for (const qb::PackCandidate& c : candidates) {
        qb::PackPage page;
        page.candidate = c;
        pack.pages.push_back(std::move(page));
    }
    pack.updatedAt = qb::nowIso8601();
}

namespace {

// The language of a canonical article URL's first host label; "en" when there is none.
std::string urlLanguage(const std::string& url) {
    static const std::regex re = detail::icasePattern("^https?://([a-z-]+)\\.");
    std::smatch m;
    return std::regex_search(url, m, re) ? qb::toLowerAscii(m[1].str()) : "en";
}

// One fetch run over a pack.
class FetchRun {
public:
    // options_ is a copy, so the pack's limits can override two settings without touching the
    // caller's. The pack, callback and extractors are held by reference and must outlive the run.
    // onWait_ captures this, so a FetchRun must not be copied or moved once built.
    FetchRun(qb::Pack& pack, const qb::ExtractOptions& options, const ProgressCallback& progress,
             const CancelFlag* cancel, const detail::PageExtractors& extractors)
        : pack_(pack), options_(options), progress_(progress), cancel_(cancel), extractors_(extractors) {
        options_.keepInfobox = pack.limits.includeInfobox;
        options_.keepReferences = pack.limits.includeReferences;
        pacer_.delayMs = pack.limits.requestDelayMs;
        pacer_.cancel = cancel;
        onWait_ = [this](int seconds) {
            emit(qb::PackPhase::fetching, item_, "rate limited, waiting " + std::to_string(seconds) + "s");
        };
    }

    void run() {
        // Must come before the work list is built, because the list stores indices into pages.
        putRootFirst();
        std::vector<std::size_t> work;
        for (std::size_t i = 0; i < pack_.pages.size(); ++i) {
            qb::PackPage& page = pack_.pages[i];
            if (!page.candidate.selected) {
                page.state = qb::PackPageState::skipped;
            } else if (!(page.state == qb::PackPageState::done && page.article)) {
                // Queues whatever is not both done and in possession of an article: failed pages
                // are tried again, and so is a page that was skipped earlier and is now selected,
                // even if it still holds an article.
                page.state = qb::PackPageState::queued;
                work.push_back(i);
            }
        }
        total_ = static_cast<int>(work.size());

        for (std::size_t index : work) {
            qb::PackPage& page = pack_.pages[index];
            item_ = page.candidate.title;
            page.state = qb::PackPageState::fetching;
            page.error.clear();
            emit(qb::PackPhase::fetching, item_, "");
            try {
                // The wait is inside the try, so an exception thrown from it is handled like one
                // from the download.
                pacer_.wait();
                std::vector<std::string> warnings;
                qb::Article article = fetchArticle(page, warnings);
                // A page that shows nothing counts as one that could not be read.
                qb::extract::requireArticleText(article);
                page.article = limitImages(article, pack_.limits.maxImagesPerArticle);
                // Taken after the image limit, so a later rebuild starts from the limited body and
                // not from the full one.
                page.fetchedBodyHtml = page.article->bodyHtml;
                page.state = qb::PackPageState::done;
                for (const std::string& warning : warnings) emit(qb::PackPhase::fetching, item_, warning);
            } catch (const CancelledError&) {
                // This handler comes before the general one, so a cancellation is not counted as a
                // failed page. The pages after this one are still queued, and no closing report
                // follows the cancelled one.
                page.state = qb::PackPageState::queued;
                emit(qb::PackPhase::cancelled, item_, "Cancelled.");
                return;
            } catch (const std::exception& e) {
                page.state = qb::PackPageState::failed;
                page.error = e.what();
                // The page may hold an article from before it was queued again; a failed page must
                // not keep it.
                page.article.reset();
                page.fetchedBodyHtml.clear();
                issues_.push_back({page.candidate.key, item_, page.error});
            }
            // Counts failed pages too, so done reaches total at the end of a run that was not
            // cancelled.
            ++done_;
            emit(qb::PackPhase::fetching, item_, "");
        }

        // Without the first test an empty work list would pass as a total failure, since 0 issues
        // equal 0 pages. It ends as "Fetched 0 of 0 pages." instead.
        if (total_ >= 1 && static_cast<int>(issues_.size()) == total_) {
            emit(qb::PackPhase::failed, "", "No page could be fetched.");
        } else {
            emit(qb::PackPhase::complete, "",
                 "Fetched " + std::to_string(total_ - static_cast<int>(issues_.size())) + " of " +
                     std::to_string(total_) + " pages.");
        }
    }

private:
    void putRootFirst() {
        auto& pages = pack_.pages;
        auto root = std::find_if(pages.begin(), pages.end(),
                                 [&](const qb::PackPage& p) { return p.candidate.key == pack_.rootKey; });
        // Rotating keeps the order of the others: a, b, root, c becomes root, a, b, c.
        if (root != pages.end() && root != pages.begin()) std::rotate(pages.begin(), root, root + 1);
    }

    qb::Article fetchArticle(const qb::PackPage& page, std::vector<std::string>& warnings) {
        const qb::PackCandidate& c = page.candidate;
        if (pack_.kind == qb::PackKind::wikipedia) {
            const WikiPage wiki = fetchWikiPage(c.url, cancel_, onWait_);
            qb::Article article = extractors_.wikipedia(wiki.html, wiki.url, options_, &warnings);
            // A title that differs from the candidate's key is remembered with it under the page's
            // language, since the link rewriting looks links up by title through the redirects.
            if (normalizeTitle(article.title) != c.key) rememberRedirect(urlLanguage(wiki.url), article.title, c.key);
            return article;
        }
        const qb::extract::HttpResult r = detail::httpGet(c.url, cancel_, {}, false);
        if (!r.ok) throw std::runtime_error(r.error.empty() ? "The page could not be fetched." : r.error);
        qb::RawInput raw;
        raw.kind = qb::InputKind::url;
        raw.content = r.body;
        // Prefers the address reported with the response to the one asked for.
        raw.sourceUrl = r.effectiveUrl.empty() ? c.url : r.effectiveUrl;
        return extractors_.web(raw, options_, &warnings);
    }

    // Each report carries the full issue list so far, so a listener needs only the latest one.
    void emit(qb::PackPhase phase, const std::string& item, const std::string& message) const {
        if (!progress_) return;
        qb::PackProgress report;
        report.phase = phase;
        report.done = done_;
        report.total = total_;
        report.item = item;
        report.message = message;
        report.issues = issues_;
        detail::sendProgress(progress_, report);
    }

    qb::Pack& pack_;
    qb::ExtractOptions options_;
    const ProgressCallback& progress_;
    const CancelFlag* cancel_;
    const detail::PageExtractors& extractors_;
    RequestPacer pacer_;
    WaitCallback onWait_;
    std::string item_;
    int done_ = 0;
    int total_ = 0;
    std::vector<qb::PageIssue> issues_;
};

}  // namespace

namespace detail {

qb::Pack fetchPackPages(qb::Pack pack, const qb::ExtractOptions& options, const ProgressCallback& progress,
                        const CancelFlag* cancel, const PageExtractors& extractors) {
    FetchRun(pack, options, progress, cancel, extractors).run();
    // Reached after a cancelled run as well, because run() returns then instead of throwing.
    pack.updatedAt = qb::nowIso8601();
    return pack;
}

}  // namespace detail
}  // namespace qb::spider
