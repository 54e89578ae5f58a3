#pragma once

namespace qb::app {

// The scale of the older ui_scale.txt in the data folder: 1.0 when the file is missing or
// holds no number from 0.75 to 2.5.
float readUiScale();

}  // namespace qb::app
