#pragma once

// The entry of the window module, the shared module beside the executable that holds the
// window and the libraries it needs; the executable loads it only when the window opens.
extern "C" {
// Runs the windowed program and returns its exit code; a standard exception is told on
// standard error ("Fatal: ...") and gives 1.
int qb_window_main();
}

namespace qb::app {

using WindowMain = int (*)();
inline constexpr char kWindowMainSymbol[] = "qb_window_main";

}  // namespace qb::app
