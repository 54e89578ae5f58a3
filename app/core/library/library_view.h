#pragma once
// What the library window shows and how its selection follows clicks, apart from drawing.
#include <string>
#include <vector>

#include "core/device.h"
#include "core/pack.h"
#include "store/pack_store.h"

namespace qb::app {

class App;

// The ids of the selected entries in table order (newest first).
std::vector<std::string> selectedLibraryIds(const App& app);

// A click on a row: with ctrl the id is toggled, without it the selection becomes the id.
void clickLibraryRow(App& app, const std::string& id, bool ctrl);

// "ok/total" of the entry's records, local exports included.
std::string sendsText(const LibraryEntry& entry);

// The lines under a stored pack's title: its kind with article and word counts, when it was
// saved with its file name, and its last send (empty when it has none; lastSendOk tells its
// colour).
std::string packCountsLine(const Pack& pack);
std::string packSavedLine(const Pack& pack, const store::PackTransfers* files);
std::string packLastSendLine(const store::PackTransfers* files, bool* lastSendOk);

// The name a pack's re-export suggests: its stored file name, else its sanitised title.
std::string packReexportName(const Pack& pack, const store::PackTransfers* files);

}  // namespace qb::app
