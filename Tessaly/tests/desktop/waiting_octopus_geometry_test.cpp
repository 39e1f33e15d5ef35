// The numbers of the waiting animation: the mark and the ring of a square,
// its dots, and a turn that follows the time alone.
#include <gtest/gtest.h>

#include <cmath>

#include "models/desktop/waiting_octopus_geometry.h"

namespace tessaly::app {
namespace {

using namespace std::chrono_literals;

TEST(WaitingOctopusGeometry, AtEightyEightTheMarkTheRingAndTheLargestDotAtTheTop) {
  EXPECT_DOUBLE_EQ(octopus::markSide(88), 61.6);
  EXPECT_DOUBLE_EQ(octopus::ringRadius(88), 38.72);
  const auto dots = octopus::dots(88, 0);
  ASSERT_EQ(dots.size(), 13u);
  EXPECT_NEAR(dots[0].radius, 3.96, 1e-9);
  EXPECT_NEAR(dots[0].x, 44, 1e-9);
  EXPECT_NEAR(dots[0].y, 44 - 38.72, 1e-9);
  EXPECT_NEAR(dots[12].radius, 0.0135 * 88, 1e-9);
  for (std::size_t i = 1; i < dots.size(); ++i) EXPECT_LT(dots[i].radius, dots[i - 1].radius);
  // The next ones follow counter-clockwise: the second stands left of the top.
  EXPECT_LT(dots[1].x, 44);
  // The last stands 300 degrees on: 60 degrees right of the top.
  EXPECT_NEAR(dots[12].x, 44 + 38.72 * std::sin(60 * M_PI / 180), 1e-9);
  EXPECT_NEAR(dots[12].y, 44 - 38.72 * std::cos(60 * M_PI / 180), 1e-9);
  // A quarter turn takes the largest dot to the right, clockwise.
  const auto turned = octopus::dots(88, 90);
  EXPECT_NEAR(turned[0].x, 44 + 38.72, 1e-9);
  EXPECT_NEAR(turned[0].y, 44, 1e-9);
}

TEST(WaitingOctopusGeometry, ATurnTakesOnePointFourSecondsAtAnyFrameRate) {
  const std::chrono::steady_clock::duration start = 12345678ms;
  const double first = octopus::turnAt(start);
  for (int fps : {24, 60, 144}) {
    const auto frame = std::chrono::duration_cast<std::chrono::steady_clock::duration>(1s) / fps;
    double last = first;
    double travelled = 0;
    std::chrono::steady_clock::duration at = start;
    while (at + frame <= start + 1400ms) {
      at += frame;
      const double now = octopus::turnAt(at);
      travelled += std::fmod(now - last + 360, 360);
      last = now;
    }
    travelled += std::fmod(octopus::turnAt(start + 1400ms) - last + 360, 360);
    EXPECT_NEAR(travelled, 360, 1e-6) << fps << " frames a second";
  }
  EXPECT_NEAR(octopus::turnAt(start + 350ms), std::fmod(first + 90, 360), 1e-6);
  EXPECT_NEAR(octopus::turnAt(start + 1400ms), first, 1e-6);
}

}  // namespace
}  // namespace tessaly::app
