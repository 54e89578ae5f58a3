#pragma once
#include <map>
#include <set>
#include <string>

// Element-name tables shared by body preparation and body copying. Filled before main runs,
// read only afterwards. All names are lower case.
namespace qb::output::detail {

// Removed with all their content.
extern const std::set<std::string> droppedElements;
// Copied under their own name.
extern const std::set<std::string> keptElements;
// Copied under another name (source name -> written name).
extern const std::map<std::string, std::string> elementAliases;
// Parents that take a stand-alone alt text or a figure caption as a paragraph.
extern const std::set<std::string> flowContainers;
// Block-level content inside captions and table cells.
extern const std::set<std::string> blockElements;

bool isDroppedElement(const std::string& name);
bool isBlockElementName(const std::string& name);
bool isFlowContainer(const std::string& name);

}  // namespace qb::output::detail
