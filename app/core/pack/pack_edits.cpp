/*
 * Applies the pack wizard's edits to app.packWizard: choosing the root, keeping the limits in step
 * with the settings, and changing which candidates are listed and selected. setPackRoot fills only
 * the root fields and works without a pack, whereas the candidate edits need w.pack and are
 * refused while a pack job runs. A candidate edit that goes through ends in candidatesChanged,
 * which drops the built book and raises the revision.
 */
#include "app/core/pack/pack_edits.h"

#include <algorithm>

#include "app/core/app.h"
#include "core/helpers.h"
#include "extract/fetch/url_normalize.h"
#include "spider/link_urls.h"
#include "spider/wiki_root.h"

namespace qb::app {

namespace {

// syncPackLimits notices a change in the settings only through these comparisons, so a new limit
// needs one here as well.
bool sameLimits(const PackLimits& a, const PackLimits& b) {
    return a.depth == b.depth && a.maxArticles == b.maxArticles && a.maxImagesPerArticle == b.maxImagesPerArticle &&
           a.maxTotalEpubSizeMB == b.maxTotalEpubSizeMB && a.requestDelayMs == b.requestDelayMs &&
           a.includeReferences == b.includeReferences && a.includeInfobox == b.includeInfobox &&
           a.sameDomainOnly == b.sameDomainOnly;
}

void loadLimitsOnce(App& app) {
    PackWizard& w = app.packWizard;
    // The flag keeps later calls from overwriting limits that were changed in the wizard.
    if (w.limitsLoaded) return;
    w.limits = app.settings.packLimits;
    w.limitsLoaded = true;
}

int selectedCount(const Pack& pack) {
    return static_cast<int>(std::count_if(pack.pages.begin(), pack.pages.end(),
                                          [](const PackPage& p) { return p.candidate.selected; }));
}

// Every candidate change: the built book no longer matches, and the views rebuild.
void candidatesChanged(PackWizard& w) {
    w.file.reset();
    ++w.revision;
}

// The language of a Wikipedia root URL's host ("de" for de.wikipedia.org), "en" without one.
std::string rootUrlLanguage(const std::string& rootUrl) {
    const std::size_t scheme = rootUrl.find("://");
    if (scheme == std::string::npos) return "en";
    const std::size_t host = scheme + 3;
    const std::size_t domain = rootUrl.find(".wikipedia.org", host);
    if (domain == std::string::npos || domain == host) return "en";
    return rootUrl.substr(host, domain - host);
}

// The candidate of a typed page, or nothing after a refusal toast.
std::optional<PackCandidate> typedCandidate(App& app, const Pack& pack, const std::string& text) {
    PackCandidate c;
    if (pack.kind == PackKind::wikipedia) {
        // The language comes from the pack's own root, not from the wizard's language box, which
        // may have changed since the pack was made.
        const auto root = spider::parseWikiRoot(text, rootUrlLanguage(pack.rootUrl));
        if (!root) {
            app.toast(1, "This is not a Wikipedia article title or URL.");
            return std::nullopt;
        }
        // The same form of key that setPackRoot gives a Wikipedia root: the title.
        c.key = root->title;
        c.title = root->title;
        c.url = root->url;
    } else {
        const auto u = extract::normalizeUrl(text);
        if (!u) {
            app.toast(1, "Type a full http(s) URL.");
            return std::nullopt;
        }
        const std::string v = spider::normalizeLinkUrl(*u, "");
        // If the link form comes out empty, the URL itself serves as the key, so that the page can
        // still be found by it.
        c.key = c.title = c.url = v.empty() ? *u : v;
    }
    c.depth = 1;
    c.selected = true;
    c.manual = true;
    return c;
}

}  // namespace

// Both branches return their error before they write a field, so a refused input leaves the
// earlier root in place.
std::string setPackRoot(App& app) {
    PackWizard& w = app.packWizard;
    if (w.fromCurrentArticle) {
        if (!app.article) return "Load an article first.";
        const Article& a = *app.article;
        std::string key;
        if (a.sourceUrl.empty()) {
            // An article without a source URL has only its id to be known by.
            key = a.id;
        } else {
            key = spider::normalizeLinkUrl(a.sourceUrl, "");
            if (key.empty()) key = a.sourceUrl;
        }
        w.rootKind = PackKind::web;
        w.rootKey = key;
        w.rootTitle = a.title;
        w.rootUrl = a.sourceUrl;
        w.rootLanguage = a.language.empty() ? "en" : a.language;
        // A copy, so loading another article later does not change the chosen root.
        w.rootArticle = a;
    } else {
        std::string lang = toLowerAscii(trim(w.wikiLanguage));
        if (lang.empty()) lang = "en";
        const auto root = spider::parseWikiRoot(w.wikiInput, lang);
        if (!root) return "Type a Wikipedia article URL or title.";
        w.rootKind = PackKind::wikipedia;
        w.rootKey = root->title;
        w.rootTitle = root->title;
        w.rootUrl = root->url;
        w.rootLanguage = root->lang;
        // Drops the article that an earlier root of the other kind may have left.
        w.rootArticle.reset();
    }
    w.hasRoot = true;
    loadLimitsOnce(app);
    return "";
}

void resetPackWizard(App& app) {
    PackWizard& w = app.packWizard;
    w.limits = app.settings.packLimits;
    w.limitsLoaded = true;
    w.step = 0;
    w.hasRoot = false;
    w.scanStatus.clear();
    w.buildStatus.clear();
    w.issues.clear();
}

void syncPackLimits(App& app, PackLimits& lastSeen, bool& lastSeenSet) {
    loadLimitsOnce(app);
    const PackLimits& now = app.settings.packLimits;
    // The first call only records the settings' limits; loadLimitsOnce has already seen to the
    // wizard's.
    if (!lastSeenSet) {
        lastSeen = now;
        lastSeenSet = true;
        return;
    }
    if (sameLimits(lastSeen, now)) return;
    // Recorded even when the wizard does not take the change. A change made at a later step or
    // during a job is thus not applied afterwards, when the user goes back.
    lastSeen = now;
    PackWizard& w = app.packWizard;
    // The step counts from 0: root is 0 and scan is 1. Taking the settings here replaces limits
    // edited in the wizard.
    if ((w.step == 0 || w.step == 1) && !app.isJobRunning(JobKind::Pack)) w.limits = now;
}

// Zero images and zero delay are allowed, but at least one article and 1 MB remain: 0 articles
// becomes 1, and 900 becomes 500. The depth and the switches are left alone.
void clampPackLimits(PackLimits& l) {
    l.maxArticles = std::clamp(l.maxArticles, 1, 500);
    l.maxImagesPerArticle = std::clamp(l.maxImagesPerArticle, 0, 50);
    l.maxTotalEpubSizeMB = std::clamp(l.maxTotalEpubSizeMB, 1, 500);
    l.requestDelayMs = std::clamp(l.requestDelayMs, 0, 10000);
}

bool candidateMatchesFilter(const PackPage& page, const std::string& filter) {
    const std::string f = toLowerAscii(trim(filter));
    // An empty filter matches every page. The filter " Ber " finds both "Berlin" and "Timber".
    return f.empty() || toLowerAscii(page.candidate.title).find(f) != std::string::npos;
}

bool packEditsLocked(const App& app) { return app.isJobRunning(JobKind::Pack); }

bool selectAllCandidates(App& app) {
    PackWizard& w = app.packWizard;
    if (!w.pack || packEditsLocked(app)) return false;
    Pack& pack = *w.pack;
    // With a limit of 50, 48 pages selected and 5 more that match the filter, the first 2 in list
    // order are selected and the toast reports 3.
    int free = pack.limits.maxArticles - selectedCount(pack);
    int skipped = 0;
    for (PackPage& page : pack.pages) {
        if (page.candidate.selected || !candidateMatchesFilter(page, w.filter)) continue;
        if (free > 0) {
            page.candidate.selected = true;
            --free;
        } else {
            ++skipped;
        }
    }
    if (skipped > 0)
        app.toast(0, std::to_string(skipped) + " page(s) not selected: the limit is " +
                         std::to_string(pack.limits.maxArticles) + ".");
    candidatesChanged(w);
    return true;
}

bool selectNoCandidates(App& app) {
    PackWizard& w = app.packWizard;
    if (!w.pack || packEditsLocked(app)) return false;
    // Pages hidden by the filter keep their selection, and so does the root even when it matches.
    for (PackPage& page : w.pack->pages)
        if (candidateMatchesFilter(page, w.filter) && page.candidate.key != w.pack->rootKey)
            page.candidate.selected = false;
    candidatesChanged(w);
    return true;
}

bool setCandidateSelected(App& app, const std::string& key, bool selected) {
    PackWizard& w = app.packWizard;
    if (!w.pack || packEditsLocked(app)) return false;
    Pack& pack = *w.pack;
    // Only selecting is held to the limit; a page can be cleared even when the count is above it.
    if (selected && selectedCount(pack) >= pack.limits.maxArticles) {
        app.toast(1, "The limit is " + std::to_string(pack.limits.maxArticles) +
                         " pages. Clear a page first, or raise \"max articles\" in step 2.");
        return false;
    }
    bool found = false;
    for (PackPage& page : pack.pages) {
        if (page.candidate.key != key) continue;
        page.candidate.selected = selected;
        found = true;
        break;
    }
    // An unknown key changes nothing, so the built book stays.
    if (found) candidatesChanged(w);
    return found;
}

bool removeCandidate(App& app, const std::string& key) {
    PackWizard& w = app.packWizard;
    if (!w.pack || packEditsLocked(app)) return false;
    auto& pages = w.pack->pages;
    // The key must not refer to a string inside these pages, because remove_if moves pages while
    // it is still comparing with it.
    pages.erase(std::remove_if(pages.begin(), pages.end(), [&](const PackPage& p) { return p.candidate.key == key; }),
                pages.end());
    candidatesChanged(w);
    return true;
}

bool addPackPageByHand(App& app) {
    PackWizard& w = app.packWizard;
    if (!w.pack || packEditsLocked(app)) return false;
    const std::string text = trim(w.addPageInput);
    if (text.empty()) {
        app.toast(1, "Type a title or a URL.");
        return false;
    }
    Pack& pack = *w.pack;
    std::optional<PackCandidate> candidate = typedCandidate(app, pack, text);
    if (!candidate) return false;
    const int selected = selectedCount(pack);
    auto same = std::find_if(pack.pages.begin(), pack.pages.end(),
                             [&](const PackPage& p) { return p.candidate.key == candidate->key; });
    // A page already listed is selected when there is room, not added again. This keeps its key
    // single for setCandidateSelected, which stops at the first match.
    if (same != pack.pages.end()) {
        if (!same->candidate.selected && selected < pack.limits.maxArticles) same->candidate.selected = true;
        app.toast(0, "\"" + candidate->title + "\" is already in the list.");
    } else {
        if (selected >= pack.limits.maxArticles) {
            // The typed candidate starts out selected; at the limit it still joins the list, but
            // cleared.
            candidate->selected = false;
            app.toast(1, "Added, but not selected: the limit is " + std::to_string(pack.limits.maxArticles) + ".");
        }
        PackPage page;
        page.candidate = std::move(*candidate);
        pack.pages.push_back(std::move(page));
    }
    // Reached only when the input was accepted, so refused text stays in the box to be corrected.
    w.addPageInput.clear();
    candidatesChanged(w);
    return true;
}

}  // namespace qb::app
