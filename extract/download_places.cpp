/*
 * Hands out a page's sources in page order, passing over those that must wait, and tracks how long
 * the running downloads and the page as a whole stay silent. take moves an index from pending_
 * into running_ or drops it for good; heard and ended then report on a begun download by that same
 * index. Each of them settles the silence through advance before it changes running_, because how
 * much silence counts depends on which downloads held places until then.
 */
#include "extract/download_places.h"

#include <algorithm>
#include <limits>
#include <map>

namespace qb::extract {

namespace {

constexpr std::size_t kNoSite = std::numeric_limits<std::size_t>::max();

}  // namespace

DownloadPlaces::DownloadPlaces(const std::vector<std::string>& sites, std::chrono::milliseconds placeWait,
                               std::chrono::milliseconds silence, PaceClock::time_point start)
    : placeWait_(placeWait), silenceLimit_(silence), clock_(start) {
    std::map<std::string, std::size_t> ids;
    siteOf_.reserve(sites.size());
    pending_.reserve(sites.size());
    for (const std::string& site : sites) {
        pending_.push_back(siteOf_.size());
        if (site.empty()) {
            siteOf_.push_back(kNoSite);
            continue;
        }
        // Sites are numbered as they first appear and emplace leaves a known one alone: sites a,
        // b, a give siteOf_ 0, 1, 0 and two entries in sites_.
        const auto [it, added] = ids.emplace(site, sites_.size());
        if (added) sites_.emplace_back();
        siteOf_.push_back(it->second);
    }
}

bool DownloadPlaces::waiting(const Download& d, PaceClock::time_point now) const {
    return !d.heard && now - d.begun >= placeWait_;
}

void DownloadPlaces::advance(PaceClock::time_point now) {
    // Keeps clock_ from running backwards, so no stretch of time is counted twice.
    if (now <= clock_) return;
    PaceClock::time_point runsUntil = now;
    const auto heard = [](const Download& d) { return d.heard; };
    if (running_.size() >= kMost && std::none_of(running_.begin(), running_.end(), heard)) {
        // Every place is held: the silence ran until the last of them began waiting on its site.
        PaceClock::time_point lastWait = clock_;
        for (const Download& d : running_) lastWait = std::max(lastWait, d.begun + placeWait_);
        // With placeWait_ 3 s, clock_ at 1 s and the last of eight unheard downloads begun at 1 s,
        // lastWait is 4 s; at 10 s the silence grows by 3 s, not 9.
        runsUntil = std::min(now, lastWait);
    }
    silence_ += runsUntil - clock_;
    clock_ = now;
    if (silence_ >= silenceLimit_) silent_ = true;
}

DownloadPlaces::Next DownloadPlaces::take(PaceClock::time_point now) {
    Next next;
    if (pending_.empty()) return next;
    advance(now);
    // Waiting downloads free their share of kAtWork but still count towards kMost: six running
    // with three waiting leave room, eight never do.
    const auto waitingNow = static_cast<std::size_t>(
        std::count_if(running_.begin(), running_.end(), [&](const Download& d) { return waiting(d, now); }));
    const bool room = running_.size() - waitingNow < kAtWork && running_.size() < kMost;
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        const std::size_t site = siteOf_[*it];
        // Tested before room, so a dead site's source is handed back even while every place is
        // taken.
        if (site != kNoSite && sites_[site].dead) {
            next.kind = Next::Kind::leaveOut;
        } else if (!room || (site != kNoSite && std::any_of(running_.begin(), running_.end(), [&](const Download& d) {
                                 return siteOf_[d.index] == site && waiting(d, now);
                             }))) {
            // The source stays in pending_, and the scan goes on to later ones that may begin or
            // be left out.
            continue;
        } else if (silent_ && site != kNoSite) {
            next.kind = Next::Kind::pageSilent;
        } else {
            next.kind = Next::Kind::begin;
            running_.push_back({*it, now});
        }
        next.index = *it;
        pending_.erase(it);
        return next;
    }
    next.kind = Next::Kind::wait;
    // Finds the earliest moment at which an unheard download starts to count as waiting. If there
    // is none, until stays at its maximum and only heard or ended can change the answer.
    for (const Download& d : running_)
        if (!d.heard && d.begun + placeWait_ > now) next.until = std::min(next.until, d.begun + placeWait_);
    return next;
}

void DownloadPlaces::heard(std::size_t index, PaceClock::time_point now) {
    advance(now);
    // Bytes restart the count but do not clear silent_, which advance may have set just before.
    silence_ = {};
    for (Download& d : running_) {
        if (d.index != index) continue;
        d.heard = true;
        if (siteOf_[index] != kNoSite) sites_[siteOf_[index]].answered = true;
    }
}

void DownloadPlaces::ended(std::size_t index, bool unanswered, PaceClock::time_point now) {
    advance(now);
    const auto it = std::find_if(running_.begin(), running_.end(), [&](const Download& d) { return d.index == index; });
    if (it == running_.end()) return;
    running_.erase(it);
    const std::size_t site = siteOf_[index];
    if (unanswered && site != kNoSite && !sites_[site].answered) sites_[site].dead = true;
}

}  // namespace qb::extract
