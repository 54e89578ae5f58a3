#pragma once
// The pack builder's drawing: the wizard tab of the source column, its candidate list, and
// the pack view of the preview column.
#include "core/pack.h"

namespace qb::app {

class App;

// The five-step wizard; the source column draws it in its pack mode.
void drawPackTab(App& app);
// Step 3: the candidates to select, remove and add.
void drawPackCandidates(App& app);
// The preview column while the pack is the output.
void drawPackPreview(App& app);
// "[state]" in the state's colour, taking the width of the widest tag.
void drawPageStateTag(PackPageState state);

}  // namespace qb::app
