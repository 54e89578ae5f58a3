#pragma once
// What the pack wizard's steps change in the App besides drawing: the root, the limits, the
// candidate selection and the pages added or removed by hand.
#include <string>

#include "core/pack.h"

namespace qb::app {

class App;

// The "next" of the root step: the root from the typed title or URL, or from the current
// article. An error text for the user, or "" when the root is set.
std::string setPackRoot(App& app);

// "new pack": limits from the settings, back to the root step without a root; the pack
// output stays.
void resetPackWizard(App& app);

// Once per frame: the limits come from the settings the first time, and again whenever the
// settings' limits change while the wizard is at root or scan and no pack job runs. lastSeen
// is the caller's copy of the settings' limits (taken at the first call).
void syncPackLimits(App& app, PackLimits& lastSeen, bool& lastSeenSet);

// Clamps the four numbers into their ranges.
void clampPackLimits(PackLimits& limits);

// The filter of the candidate list: the trimmed text, case-blind, inside the title.
bool candidateMatchesFilter(const PackPage& page, const std::string& filter);

// Selection edits are refused while a pack job runs: its result would replace them.
bool packEditsLocked(const App& app);

// The candidate list's edits. Each empties a built file and raises the revision; each does
// nothing (false) while the edits are locked or without a pack.
bool selectAllCandidates(App& app);
bool selectNoCandidates(App& app);
bool setCandidateSelected(App& app, const std::string& key, bool selected);
bool removeCandidate(App& app, const std::string& key);
// Adds the page typed in the add box (a title or URL); refusals are toasts.
bool addPackPageByHand(App& app);

}  // namespace qb::app
