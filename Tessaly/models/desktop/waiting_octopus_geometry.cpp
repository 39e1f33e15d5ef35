/*
 * Works out the waiting ring from the side of its square and a turn, and the turn from a time;
 * lengths are shares of the side, so the drawing scales as a whole.
 */
#include "models/desktop/waiting_octopus_geometry.h"

#include <cmath>
#include <numbers>

namespace tessaly::app::octopus {
namespace {

constexpr double MARK_SHARE = 0.7;
constexpr double RING_SHARE = 0.44;
constexpr double LARGEST_SHARE = 0.045;
constexpr double SMALLEST_SHARE = 0.0135;

}  // namespace

double markSide(double side) { return MARK_SHARE * side; }

double ringRadius(double side) { return RING_SHARE * side; }

std::vector<Dot> dots(double side, double degrees) {
  std::vector<Dot> ring;
  ring.reserve(DOTS);
  const double centre = side / 2;
  const double r = ringRadius(side);
  for (int i = 0; i < DOTS; ++i) {
    const double share = double(i) / (DOTS - 1);
    // With y downwards, -90 degrees is the top and subtracting goes counter-clockwise: at turn 0
    // the first dot stands at -90, the last at -390.
    const double angle = (degrees - 90 - SPAN_DEGREES * share) * std::numbers::pi / 180;
    ring.push_back({centre + r * std::cos(angle), centre + r * std::sin(angle),
                    (LARGEST_SHARE - (LARGEST_SHARE - SMALLEST_SHARE) * share) * side});
  }
  return ring;
}

double turnAt(std::chrono::steady_clock::duration time) {
  // The remainder below needs whole clock ticks: durations counted in double have no %.
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(PERIOD_SECONDS));
  const auto into = time % period;
  return std::chrono::duration<double>(into).count() / PERIOD_SECONDS * 360;
}

}  // namespace tessaly::app::octopus
