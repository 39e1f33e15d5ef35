// What one line of the transfers panel says and offers, as plain values the
// panel's widgets only lay out: its picture, its head, its progress bar, its
// status texts by state and direction, its folded report and its buttons.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/bridge/transfer_records.h"

namespace tessaly::app {

// The line's picture: a warning for a failed line and for one done with
// some of it failed, else its direction.
struct LineSymbol {
  std::string name;
  bool warning = false;  // drawn in orange, else in the secondary colour
  bool operator==(const LineSymbol&) const = default;
};
LineSymbol lineSymbol(const TransferLine& line);

// "name to where".
std::string lineHead(const TransferLine& line);

// The bar's value while the line prepares or runs: the bytes done over the
// total, never beyond 1, 0 while nothing is counted; none in other states.
std::optional<double> lineProgress(const TransferLine& line);

// The texts under the head, in order. `connection` names the window's
// server, where an upload arrived.
std::vector<std::string> lineStatusTexts(const TransferLine& line, const std::string& connection);

// A time left in its largest unit that is not zero, rounded to whole units:
// 90 seconds are "2 minutes".
std::string formatRemainingTime(std::uint32_t seconds);

// The report folded under a line that ended with something to say.
struct ReportText {
  enum class Style { plain, headline, explanation };
  std::string text;
  Style style = Style::plain;
  bool operator==(const ReportText&) const = default;
};
struct ReportLook {
  std::string label;
  std::vector<ReportText> texts;
  bool operator==(const ReportLook&) const = default;
};
// None when the line has no report or its lists are all empty: its counts,
// the name it arrived as and a synchronisation's result are status texts.
std::optional<ReportLook> reportLook(const TransferLine& line);

// The buttons at a line's end, in order.
struct LineButtonLook {
  enum class Does { stop, retry, reveal };
  std::string symbol;
  std::string label;
  Does does = Does::stop;
  bool operator==(const LineButtonLook&) const = default;
};
std::vector<LineButtonLook> lineButtons(const TransferLine& line);

// The symbols of the panel and of the toolbar's button.
inline constexpr const char* SYMBOL_FAILED = "exclamationmark.triangle.fill";
inline constexpr const char* SYMBOL_STOP = "xmark.circle.fill";
inline constexpr const char* SYMBOL_RETRY = "arrow.clockwise.circle.fill";
inline constexpr const char* SYMBOL_REVEAL = "magnifyingglass.circle.fill";
inline constexpr const char* SYMBOL_UPLOAD = "arrow.up";
inline constexpr const char* SYMBOL_DOWNLOAD = "arrow.down";
inline constexpr const char* SYMBOL_COPY = "arrow.left.arrow.right";
inline constexpr const char* SYMBOL_OPERATION = "gearshape";
inline constexpr const char* SYMBOL_TRANSFERS = "arrow.up.arrow.down.circle";

}  // namespace tessaly::app
