#pragma once
#include <string>

namespace qb::app {

// The scale written in an old ui_scale.txt: the number at its start (as atof reads it) when
// it lies within 0.75 to 2.5, else 1.
float uiScaleFromText(const std::string& content);

// The scale from ui_scale.txt in the data folder; 1 when the file cannot be read. The file is
// never written.
float readUiScale();

}  // namespace qb::app
