#include "console/panels.h"

namespace console {

// Placeholder until the panels are drawn.
void showUsagePanel(Console& console) {
  printLine(console, "HOURBAR ver 1.2 - usage: HOURBAR /B BULLET1 /N Waypoint BBS /C /P /S");
  locate(console, 17, 1);
}

void showTitlePanel(Console&) {}

}  // namespace console
