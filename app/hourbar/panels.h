#pragma once

#include "console/console.h"

namespace app {

// The usage panel, shown when the options are missing; leaves the cursor on
// row 17, column 1.
void showUsagePanel(console::Console& console);

// The framed title panel with its credits, drawn before the log is tallied;
// the progress line lands on row 13 inside its frame.
void showTitlePanel(console::Console& console);

}  // namespace app
