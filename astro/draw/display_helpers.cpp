#include "astro/draw/display_helpers.h"

#include "astro/busy_cursor.h"

TCursor ShowHourglass() {
  TCursor before = ScreenCursor();
  SetScreenCursor(crHourGlass);
  return before;
}

namespace {
int ShowForChart() { return int(ShowHourglass()); }
void RestoreForChart(int cursor) { SetScreenCursor(TCursor(cursor)); }
}  // namespace

void InstallChartBusyCursor() { SetBusyCursorHooks(&ShowForChart, &RestoreForChart); }
