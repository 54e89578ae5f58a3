/*
 * Hands out the sources of a page's pictures one by one, to begin or to leave out, from the state
 * of the running downloads and their sites. The caller repeats take() and reports back through
 * answered(), received() and ended(); those reports change what the next take() decides. Time
 * comes in with the calls, and advance() adds up the silence between them.
 */
#include "extract/pictures/download_places.h"

#include <algorithm>
#include <limits>
#include <map>

namespace qb::extract {

namespace {

constexpr std::size_t kNoSite = std::numeric_limits<std::size_t>::max();

}  // namespace

DownloadPlaces::DownloadPlaces(const std::vector<std::string>& sites, const std::string& pageSite,
                               std::chrono::milliseconds placeWait, std::chrono::milliseconds firstByteWait,
                               PaceClock::time_point start)
    : placeWait_(placeWait), firstByteWait_(firstByteWait), clock_(start) {
    // Equal site strings share one entry in sites_. Sites "a", "", "b", "a" give siteOf_ the
    // values 0, kNoSite, 1, 0.
    std::map<std::string, std::size_t> ids;
    siteOf_.reserve(sites.size());
    pending_.reserve(sites.size());
    for (const std::string& site : sites) {
        pending_.push_back(siteOf_.size());
        if (site.empty()) {
            siteOf_.push_back(kNoSite);
            continue;
        }
        const auto [it, added] = ids.emplace(site, sites_.size());
        if (added) sites_.push_back({.answered = !pageSite.empty() && site == pageSite});
        siteOf_.push_back(it->second);
    }
}

bool DownloadPlaces::waiting(const Download& d, PaceClock::time_point now) const {
    return !d.received && now - d.begun >= placeWait_;
}

// One waiting download is enough to hold back its whole site, until the site answers or that
// download ends.
bool DownloadPlaces::heldBack(std::size_t site, PaceClock::time_point now) const {
    if (site == kNoSite || sites_[site].answered) return false;
    return std::any_of(running_.begin(), running_.end(),
                       [&](const Download& d) { return siteOf_[d.index] == site && waiting(d, now); });
}

// Downloads without a site do not count, as the silence only holds back web pictures.
bool DownloadPlaces::couldStillBring(PaceClock::time_point now) const {
    return std::any_of(running_.begin(), running_.end(), [&](const Download& d) {
        return siteOf_[d.index] != kNoSite && (d.received || now - d.begun < firstByteWait_);
    });
}

void DownloadPlaces::advance(PaceClock::time_point now) {
    // A time at or before clock_ adds nothing, so no stretch is counted twice.
    if (now <= clock_) return;
    PaceClock::time_point runsUntil = now;
    const auto received = [](const Download& d) { return d.received; };
    if (running_.size() >= kMost && std::none_of(running_.begin(), running_.end(), received)) {
        // Every place is held: the silence ran until the last of them began waiting on its site.
        PaceClock::time_point lastWait = clock_;
        // With eight places held, the last begun at 10 s and a placeWait_ of 3 s, silence counts
        // up to 13 s even if now is 20 s. Starting from clock_ keeps the added stretch from being
        // negative.
        for (const Download& d : running_) lastWait = std::max(lastWait, d.begun + placeWait_);
        runsUntil = std::min(now, lastWait);
    }
    silence_ += runsUntil - clock_;
    clock_ = now;
}

bool DownloadPlaces::givenUp(std::size_t index) const {
    if (index >= siteOf_.size() || siteOf_[index] == kNoSite) return false;
    const Site& site = sites_[siteOf_[index]];
    if (!site.dead || !site.answered) return false;
    // One whose bytes came as the site was given up goes on.
    return std::none_of(running_.begin(), running_.end(),
                        [&](const Download& d) { return d.index == index && d.received; });
}

DownloadPlaces::Next DownloadPlaces::take(PaceClock::time_point now) {
    Next next;
    if (pending_.empty()) return next;
    advance(now);
    // Past the silence, no web picture begins while a download may still bring bytes; once none
    // may, the page is silent.
    const bool hushed = silence_ >= firstByteWait_;
    // Must come before the loop, which leaves web pictures out when silent_ is set but merely
    // passes over them when only hushed.
    if (hushed && !silent_ && !couldStillBring(now)) silent_ = true;
    const auto waitingNow = static_cast<std::size_t>(
        std::count_if(running_.begin(), running_.end(), [&](const Download& d) { return waiting(d, now); }));
    // Waiting downloads free a place at work but still count towards kMost: six running with three
    // waiting leaves three at work, so another may begin.
    const bool room = running_.size() - waitingNow < kAtWork && running_.size() < kMost;
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        const std::size_t site = siteOf_[*it];
        const bool web = site != kNoSite;
        // Tested before room, so pictures of a dead site are handed out for leaving out even when
        // every place is taken.
        if (web && sites_[site].dead) {
            next.kind = sites_[site].answered ? Next::Kind::siteSentNothing : Next::Kind::siteUnanswered;
        } else if (!room || heldBack(site, now)) {
            continue;
        } else if (web && silent_) {
            next.kind = Next::Kind::pageSilent;
        } else if (web && hushed) {
            continue;
        } else {
            next.kind = Next::Kind::begin;
            running_.push_back({*it, now});
        }
        next.index = *it;
        // The erase invalidates the iterator; the index is copied before it and the loop is left
        // right after.
        pending_.erase(it);
        return next;
    }
    next.kind = Next::Kind::wait;
    for (const Download& d : running_) {
        if (d.received) continue;
        // Only moments still ahead count. If there are none, until stays at its maximum and only a
        // report can change the answer.
        for (const PaceClock::time_point change : {d.begun + placeWait_, d.begun + firstByteWait_})
            if (change > now) next.until = std::min(next.until, change);
    }
    return next;
}

void DownloadPlaces::answered(std::size_t index) {
    // The silence is left running, since a reply head is not a byte of a picture.
    if (index < siteOf_.size() && siteOf_[index] != kNoSite) sites_[siteOf_[index]].answered = true;
}

void DownloadPlaces::received(std::size_t index, PaceClock::time_point now) {
    // Moves clock_ to now before the reset; otherwise the stretch just ended would be added again
    // later.
    advance(now);
    silence_ = {};
    for (Download& d : running_) {
        if (d.index != index) continue;
        d.received = true;
        if (siteOf_[index] == kNoSite) continue;
        Site& site = sites_[siteOf_[index]];
        site.answered = true;
        site.delivered = true;
    }
}

void DownloadPlaces::ended(std::size_t index, bool unanswered, PaceClock::time_point now) {
    // Comes before the erase, because advance() needs the downloads that were running during the
    // stretch it adds.
    advance(now);
    const auto it = std::find_if(running_.begin(), running_.end(), [&](const Download& d) { return d.index == index; });
    if (it == running_.end()) return;
    running_.erase(it);
    if (!unanswered || siteOf_[index] == kNoSite) return;
    Site& site = sites_[siteOf_[index]];
    if (site.delivered) return;
    ++site.gaveUp;
    // One download that gave up condemns a site that never answered; one that answered takes four.
    if (!site.answered || site.gaveUp >= kAtWork) site.dead = true;
}

}  // namespace qb::extract
