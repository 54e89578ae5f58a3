/*
 * Finds the articles that a pack could hold, starting from one wiki page. LinkScan reads the root
 * page and, from depth 2 on, the pages it links to, gathering candidates in list_ with index_ as
 * the lookup by title. checkTitles then asks the API for final titles, missing pages and
 * disambiguation pages, and merge uses those answers to join redirects, count links, sort and
 * preselect, so it has to run last. A failure on a linked page or a batch becomes an issue and the
 * scan goes on; one on the root page ends it.
 */
#include "spider/link_scan.h"

#include "core/count_text.h"
#include "core/helpers.h"
#include "spider/redirects.h"
#include "spider/titles.h"
#include "spider/wiki_request.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>

namespace qb::spider {
namespace {

// The referrers are needed only during the scan; converting to PackCandidate for the result leaves
// them behind.
struct ScanCandidate : qb::PackCandidate {
    std::vector<std::string> referrers;  // distinct titles of the pages that linked here, first seen first
};

void appendOnce(std::vector<std::string>& list, const std::string& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// Handles both ways the API marks a flag: true or false, or a key that is merely present, as with
// an empty string. Only an absent key or an explicit false counts as not set.
bool countsAsSet(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return false;
    return !it->is_boolean() || it->get<bool>();
}

// The query API accepts at most 50 titles a request from ordinary clients.
constexpr std::size_t kQueryBatch = 50;
// Bounds the walk along redirects, so a circle such as A to B to A ends after five steps.
constexpr int kRedirectHops = 5;

// The state of one scan.
class LinkScan {
public:
    // limits and progress are kept as references and cancel as a pointer, so all three must
    // outlive the scan.
    LinkScan(const WikiRoot& root, const qb::PackLimits& limits, const ProgressCallback& progress,
             const CancelFlag* cancel)
        : limits_(limits), progress_(progress), cancel_(cancel) {
        lang_ = qb::toLowerAscii(root.lang.empty() ? std::string("en") : root.lang);
        rootTitle_ = normalizeTitle(root.title);
        // The list may grow to five times the article limit, worked out in 64 bits: a limit of 100
        // allows 500 candidates. The lower bound of 1 keeps room for the root even with a limit of
        // 0.
        const std::int64_t cap = std::int64_t{5} * limits.maxArticles;
        cap_ = static_cast<std::size_t>(std::clamp<std::int64_t>(cap, 1, std::numeric_limits<std::int32_t>::max()));
        pacer_.delayMs = limits.requestDelayMs;
        pacer_.cancel = cancel;
        record_.phase = qb::PackPhase::scanning;
        record_.total = 1;
        // The notice goes out on a copy, so record_ keeps the message of the step under way. The
        // lambda holds this, so the object must not be copied or moved.
        onWait_ = [this](int seconds) {
            qb::PackProgress copy = record_;
            copy.message = "rate limited, waiting " + std::to_string(seconds) + "s";
            copy.issues = issues_;
            send(copy);
        };
    }

    std::vector<qb::PackCandidate> run() {
        try {
            return scan();
        } catch (const CancelledError&) {
            // The copy keeps the last progress numbers and item. The issues are taken afresh,
            // since some may have been added after the last report.
            qb::PackProgress copy = record_;
            copy.phase = qb::PackPhase::cancelled;
            copy.message = "Cancelled.";
            copy.issues = issues_;
            send(copy);
            throw;
        }
    }

private:
    std::vector<qb::PackCandidate> scan() {
        throwIfCancelled(cancel_);
        // At depth 0 the root is listed under its given title without reading the page or checking
        // it with the API.
        if (limits_.depth < 1) {
            addCandidate(rootTitle_, 0, "", "");
            list_[0].selected = true;
            emit(1, 1, rootTitle_, "Depth 0: only the root page.");
            return {static_cast<qb::PackCandidate>(list_[0])};
        }

        emit(0, 1, rootTitle_, "Reading the root article.");
        pacer_.wait();
        // An error here is not caught in scan: without the root's links there is nothing to go on
        // with.
        const PageLinks rootLinks = readPageLinks(lang_, rootTitle_, cancel_, onWait_);
        // From here on the scan uses the title the page really has. This must come before the root
        // is added, because candidates and parents are keyed by it.
        if (rootLinks.title != rootTitle_) {
            rememberRedirect(lang_, rootTitle_, rootLinks.title);
            rootTitle_ = rootLinks.title;
            rootRedirected_ = true;
        }
        addCandidate(rootTitle_, 0, "", "");
        for (const std::string& link : rootLinks.links) addCandidate(link, 1, rootTitle_, rootTitle_);

        // The keys are copied because addCandidate extends list_ while the loop below runs.
        std::vector<std::string> depthOne;
        for (const ScanCandidate& c : list_)
            if (c.depth == 1) depthOne.push_back(c.key);
        // The total counts the root and each linked page to be read: 30 links at depth 2 make 31,
        // while at depth 1 the root alone makes 1.
        const int total = limits_.depth < 2 ? 1 : static_cast<int>(depthOne.size()) + 1;
        emit(1, total, rootTitle_, "Found " + countOf(static_cast<std::int64_t>(list_.size() - 1), "linked article", "linked articles") + ".");

        int done = 1;
        if (limits_.depth >= 2) {
            for (const std::string& page : depthOne) {
                // A full list can take no new candidates, so reading stops. Links from the pages
                // left unread then don't count as referrers.
                if (list_.size() >= cap_) break;
                throwIfCancelled(cancel_);
                setRecord(done, total, page, "");
                send(record_);
                try {
                    pacer_.wait();
                    const PageLinks links = readPageLinks(lang_, page, cancel_, onWait_);
                    if (links.title != page) rememberRedirect(lang_, page, links.title);
                    for (const std::string& link : links.links)
                        if (link != page) addCandidate(link, 2, page, page);
                } catch (const CancelledError&) {
                    throw;
                } catch (const std::exception& e) {
                    // The page itself stays a candidate; only the links it would have added are
                    // lost.
                    issues_.push_back({page, page, e.what()});
                }
                // Failed pages count as done too, so that progress keeps moving.
                ++done;
            }
        }

        checkTitles(done, total);
        std::vector<qb::PackCandidate> result = merge();
        // merge keeps the root even if the API calls it missing, so result has at least one entry
        // and the subtraction can't wrap.
        emit(total, total, rootTitle_, "Found " + countOf(static_cast<std::int64_t>(result.size() - 1), "candidate", "candidates") + ".");
        return result;
    }

    // The first sighting fixes depth and parent. Since the root is added first, then its links,
    // then theirs, that is also the smallest depth. Later sightings add only a referrer, and a
    // page's link to itself isn't counted.
    void addCandidate(const std::string& title, int depth, const std::string& parentKey, const std::string& referrer) {
        auto known = index_.find(title);
        if (known != index_.end()) {
            if (!referrer.empty() && referrer != title) appendOnce(list_[known->second].referrers, referrer);
            return;
        }
        // Checked after the lookup, so that known titles still collect referrers when the list is
        // full.
        if (list_.size() >= cap_) return;
        ScanCandidate c;
        c.key = title;
        c.title = title;
        c.url = wikiArticleUrl(lang_, title);
        c.depth = depth;
        c.parentKey = parentKey;
        if (!referrer.empty()) c.referrers.push_back(referrer);
        // The size before the push is the position the new entry will take.
        index_[title] = list_.size();
        list_.push_back(std::move(c));
    }

    // Asks the query API, 50 titles a request, for redirects, missing and disambiguation pages.
    void checkTitles(int done, int total) {
        std::vector<std::string> keys;
        for (const ScanCandidate& c : list_) keys.push_back(c.key);
        // The last batch may be shorter: 120 titles go out as 50, 50 and 20.
        for (std::size_t start = 0; start < keys.size(); start += kQueryBatch) {
            const std::vector<std::string> batch(keys.begin() + start,
                                                 keys.begin() + std::min(keys.size(), start + kQueryBatch));
            setRecord(done, total, batch.front(), "Checking for disambiguation pages.");
            send(record_);
            try {
                pacer_.wait();
                std::string titles;
                // The API parts titles by "|", a character that wiki titles can't contain.
                for (const std::string& t : batch) titles += (titles.empty() ? "" : "|") + t;
                const nlohmann::json answer = wikiApi(lang_,
                                                      {{"action", "query"},
                                                       {"prop", "pageprops"},
                                                       {"ppprop", "disambiguation"},
                                                       {"redirects", "1"},
                                                       {"titles", titles}},
                                                      cancel_, onWait_);
                readQueryAnswer(answer, batch);
            } catch (const CancelledError&) {
                throw;
            } catch (const std::exception& e) {
                // Titles of a failed batch get no final title, so merge keeps them under their own
                // names and unmarked.
                issues_.push_back({batch.front(), "Disambiguation check", e.what()});
            }
        }
    }

    void readQueryAnswer(const nlohmann::json& answer, const std::vector<std::string>& batch) {
        static const nlohmann::json kEmpty = nlohmann::json::object();
        auto q = answer.find("query");
        // An answer without a usable query object is read as an empty one; each title then leads
        // to its own normalized form.
        const nlohmann::json& query = q != answer.end() && q->is_object() ? *q : kEmpty;
        std::map<std::string, std::string> normalized;
        std::map<std::string, std::string> redirects;
        applyTitleMapping(query, "normalized", normalized);
        applyTitleMapping(query, "redirects", redirects);
        for (const std::string& t : batch) {
            // Normalization is applied first because the API lists redirects under the normalized
            // names: with "foo" to "Foo" and "Foo" to "Bar", the final title of "foo" is "Bar".
            auto n = normalized.find(t);
            std::string cur = n == normalized.end() ? t : n->second;
            for (int hop = 0; hop < kRedirectHops; ++hop) {
                auto r = redirects.find(cur);
                if (r == redirects.end()) break;
                cur = r->second;
            }
            finalTitle_[t] = normalizeTitle(cur);
        }
        auto pages = query.find("pages");
        if (pages == query.end() || !pages->is_array()) return;
        for (const nlohmann::json& page : *pages) {
            if (!page.is_object()) continue;
            auto title = page.find("title");
            if (title == page.end() || !title->is_string()) continue;
            // Brought to the same form as the final titles, since merge looks those up in the two
            // sets.
            const std::string pt = normalizeTitle(title->get<std::string>());
            if (countsAsSet(page, "missing") || countsAsSet(page, "invalid")) {
                missing_.insert(pt);
                continue;
            }
            auto props = page.find("pageprops");
            if (props != page.end() && props->is_object() && props->contains("disambiguation"))
                disambiguation_.insert(pt);
        }
    }

    // Works in two passes: the first joins entries with the same final title, the second
    // translates parents and referrers and counts links. Entries are moved out of list_, so it can
    // run only once for a scan.
    std::vector<qb::PackCandidate> merge() {
        std::vector<ScanCandidate> merged;
        std::map<std::string, std::size_t> mergeIndex;
        std::map<std::string, std::string> renamed;
        for (ScanCandidate& c : list_) {
            const std::string k = c.key;
            const bool isRoot = k == rootTitle_;
            auto f = finalTitle_.find(k);
            const std::string m = f == finalTitle_.end() ? k : f->second;
            // Missing pages are dropped, except the root, which the result must contain.
            if (!isRoot && missing_.count(m)) continue;
            if (m != k) {
                rememberRedirect(lang_, k, m);
                // Noted even if this entry is joined to another below, because other candidates
                // may still name the old title as parent or referrer.
                renamed[k] = m;
            }
            auto existing = mergeIndex.find(m);
            if (existing != mergeIndex.end()) {
                // The earlier entry keeps its depth and parent and takes over the referrers.
                ScanCandidate& e = merged[existing->second];
                for (const std::string& r : c.referrers) appendOnce(e.referrers, r);
                // The target was also linked under its own name, so the entry no longer counts as
                // a redirect. If A leads to B and both were found, A's entry becomes B marked as
                // redirect, and B's own entry clears the mark. The root keeps its mark.
                if (m == k && e.redirect && e.depth != 0) e.redirect = false;
                continue;
            }
            if (m != k) {
                c.key = m;
                c.title = m;
                c.url = wikiArticleUrl(lang_, m);
                c.redirect = true;
                // Keeps the closing progress report in step with the root's new title.
                if (isRoot) rootTitle_ = m;
            }
            if (disambiguation_.count(m)) c.disambiguation = true;
            mergeIndex[m] = merged.size();
            merged.push_back(std::move(c));
        }

        std::vector<qb::PackCandidate> result;
        for (ScanCandidate& e : merged) {
            // Waits for the second pass because renamed is complete only after the first.
            auto parent = renamed.find(e.parentKey);
            if (!e.parentKey.empty() && parent != renamed.end()) e.parentKey = parent->second;
            // A set, so that referrers leading to the same page count once: with A2 redirecting to
            // A, links from A and A2 make a count of 1. A page that turns out to be the candidate
            // itself is left out.
            std::set<std::string> referrers;
            for (const std::string& r : e.referrers) {
                auto to = renamed.find(r);
                const std::string& name = to == renamed.end() ? r : to->second;
                if (name != e.key) referrers.insert(name);
            }
            e.linkCount = static_cast<std::int32_t>(referrers.size());
            // A redirect found while reading the root isn't visible in the first pass, since the
            // root was listed under its target from the start.
            if (e.depth == 0 && rootRedirected_) e.redirect = true;
            result.push_back(static_cast<qb::PackCandidate>(e));
        }
        // Stable, so candidates of equal depth stay in the order they were found.
        std::stable_sort(result.begin(), result.end(),
                         [](const qb::PackCandidate& a, const qb::PackCandidate& b) { return a.depth < b.depth; });

        // The root is selected whatever the limit and uses up one place: a limit of 3 selects it
        // and the first two pages of depth 1 that aren't disambiguation pages. Deeper pages are
        // listed but left unselected.
        int count = 0;
        for (qb::PackCandidate& c : result) {
            if (c.depth == 0) {
                c.selected = true;
                ++count;
            } else if (c.depth == 1 && count < limits_.maxArticles && !c.disambiguation) {
                c.selected = true;
                ++count;
            }
        }
        return result;
    }

    void setRecord(int done, int total, const std::string& item, const std::string& message) {
        record_.phase = qb::PackPhase::scanning;
        record_.done = done;
        record_.total = total;
        record_.item = item;
        record_.message = message;
        // Issues are copied at each step, so every report carries all those known so far.
        record_.issues = issues_;
    }

    void emit(int done, int total, const std::string& item, const std::string& message) {
        setRecord(done, total, item, message);
        send(record_);
    }

    void send(const qb::PackProgress& report) const { detail::sendProgress(progress_, report); }

    const qb::PackLimits& limits_;
    const ProgressCallback& progress_;
    const CancelFlag* cancel_;
    std::string lang_;
    std::string rootTitle_;
    // Set when reading the root led to another title; merge needs it to mark the root as a
    // redirect.
    bool rootRedirected_ = false;
    std::size_t cap_ = 1;
    RequestPacer pacer_;
    qb::PackProgress record_;
    std::vector<qb::PageIssue> issues_;
    WaitCallback onWait_;
    std::vector<ScanCandidate> list_;
    // Title to position in list_; it stays valid because entries are only appended during the
    // scan.
    std::map<std::string, std::size_t> index_;
    // Title as listed to the title after normalization and redirects; a title is absent if its
    // batch failed.
    std::map<std::string, std::string> finalTitle_;
    std::set<std::string> missing_;
    std::set<std::string> disambiguation_;
};

}  // namespace

// Adds the from and to pairs of one list to the map. A missing list or a malformed item is skipped
// without an error, and a later pair with the same source replaces the earlier one.
void applyTitleMapping(const nlohmann::json& query, const std::string& listName,
                       std::map<std::string, std::string>& map) {
    if (!query.is_object()) return;
    auto list = query.find(listName);
    if (list == query.end() || !list->is_array()) return;
    for (const nlohmann::json& item : *list) {
        if (!item.is_object()) continue;
        auto from = item.find("from");
        auto to = item.find("to");
        if (from == item.end() || to == item.end() || !from->is_string() || !to->is_string()) continue;
        map[from->get<std::string>()] = to->get<std::string>();
    }
}

std::vector<qb::PackCandidate> scanWikipediaLinks(const WikiRoot& root, const qb::PackLimits& limits,
                                                  const ProgressCallback& progress, const CancelFlag* cancel) {
    // The scan object lives just for this call, so the references it holds to the arguments stay
    // valid throughout.
    return LinkScan(root, limits, progress, cancel).run();
}

}  // namespace qb::spider
