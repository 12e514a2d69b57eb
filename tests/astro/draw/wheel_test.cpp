#include <gtest/gtest.h>

#include "astro/draw/wheel.h"
#include "draw_fixture.h"

namespace {

TEST(WheelPicture, SingleWheelRenders) {
  auto chart = MakeChart(kAnna);
  TWheel wheel;
  wheel.SetShowAspects(true);
  wheel.SetHoroscope(chart.get());
  auto bmp = DrawInto(wheel.Picture(), 800, 800);
  MaybeSavePng(*bmp, "wheel_single");
}

TEST(WheelPicture, DualWheelRenders) {
  auto a = MakeChart(kAnna);
  auto b = MakeChart(kBela);
  LinkCouple(*a, *b);
  TWheel outer, inner;
  outer.SetHoroscope(a.get());
  inner.SetHoroscope(b.get());
  outer.RelationWheel = &inner;
  inner.RelationWheel = &outer;
  outer.SetDualMode(true);
  auto bmp = DrawInto(outer.Picture(), 800, 800);
  MaybeSavePng(*bmp, "wheel_dual");
}

}  // namespace
