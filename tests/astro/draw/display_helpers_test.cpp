#include <gtest/gtest.h>

#include "astro/busy_cursor.h"
#include "astro/draw/display_helpers.h"

namespace {

TEST(DisplayHelpers, HourglassReturnsThePreviousCursor) {
  SetScreenCursor(crHandPoint);
  EXPECT_EQ(ShowHourglass(), crHandPoint);
  EXPECT_EQ(ScreenCursor(), crHourGlass);
  SetScreenCursor(crDefault);
}

TEST(DisplayHelpers, ChartCalculationShowsTheHourglassOnTheScreen) {
  InstallChartBusyCursor();
  SetScreenCursor(crHandPoint);
  {
    TBusyCursor busy;
    EXPECT_EQ(ScreenCursor(), crHourGlass);
  }
  EXPECT_EQ(ScreenCursor(), crHandPoint);
  SetScreenCursor(crDefault);
  SetBusyCursorHooks(nullptr, nullptr);
}

}  // namespace
