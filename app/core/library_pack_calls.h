#pragma once
// What the library's packs section does with a stored pack: open it as the current pack
// output, write its book again to a file, send it to the current device. Each loads the
// stored pack and its stored images and builds the book afresh; nothing is fetched.
#include <string>

namespace qb::app {

class App;

void openStoredPack(App& app, const std::string& id);
void reexportStoredPack(App& app, const std::string& id, const std::string& path);
void sendStoredPack(App& app, const std::string& id);

}  // namespace qb::app
