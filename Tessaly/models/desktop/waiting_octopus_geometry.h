// The drawing of the waiting animation, as numbers: the application's mark
// in the middle of a square, and around it a ring of 13 dots over 300
// degrees, the largest at the top at turn 0 and each next one smaller,
// counter-clockwise; the ring turns clockwise once every 1.4 seconds. The
// turn comes from the time alone, so every animation shown at one moment
// stands at the same angle, whatever its frame rate.
#pragma once

#include <chrono>
#include <vector>

namespace tessaly::app::octopus {

inline constexpr double PERIOD_SECONDS = 1.4;
inline constexpr int DOTS = 13;
inline constexpr double SPAN_DEGREES = 300;

struct Dot {
  double x = 0;  // the centre, from the square's top left corner, y downwards
  double y = 0;
  double radius = 0;
};

// The side of the square the mark is fitted in.
double markSide(double side);
double ringRadius(double side);
// The dots of a square of `side` at turn `degrees`, the largest first.
std::vector<Dot> dots(double side, double degrees);
// The turn, in degrees from 0 up to 360, at `time` on a steady clock.
double turnAt(std::chrono::steady_clock::duration time);

}  // namespace tessaly::app::octopus
