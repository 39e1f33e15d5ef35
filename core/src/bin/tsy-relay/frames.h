// The frames between tsy-relay and the application: a type byte, a 32-bit
// big-endian length, then the payload. The reading of the application's
// frames stands apart from the program's descriptors, so that it reads the
// same however the bytes arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace tsy_relay {

inline constexpr unsigned char HELLO = 0;
inline constexpr unsigned char INPUT = 1;
inline constexpr unsigned char INPUT_END = 2;
inline constexpr unsigned char OUTPUT = 3;
inline constexpr unsigned char ERROR_OUTPUT = 4;
inline constexpr unsigned char EXIT_STATUS = 5;

inline constexpr std::size_t HEADER = 5;
inline constexpr std::size_t STATUS_SIZE = 4;
// An exit status from this one up ends the program with it.
inline constexpr int HIGHEST_EXIT = 255;

// Where the bytes of a payload go.
enum class Sink { Dropped, Output, Error };

// The application's frames, taken as they arrive. A payload is handed on
// piece by piece, never held; only an exit status's four bytes wait until
// they are whole. An exit status ends the reading.
class FrameReader {
 public:
  // The most bytes worth taking next, at most `most`: what is left of the
  // header, or of the payload at hand. Reading no more than this never
  // reads past an exit status. None once it came.
  std::size_t wanted(std::size_t most) const {
    if (exit_) return 0;
    const std::size_t left = have_ < HEADER ? HEADER - have_ : left_;
    return left < most ? left : most;
  }

  // Takes the bytes, which may hold any parts of any number of frames, up
  // to the end of an exit status; each piece of a payload goes to
  // give(sink, piece), in order. Gives the number of bytes taken.
  template <class Give>
  std::size_t take(std::string_view bytes, Give&& give) {
    std::size_t used = 0;
    while (used < bytes.size() && !exit_) {
      const std::string_view rest = bytes.substr(used);
      if (have_ < HEADER) {
        const std::size_t n = rest.size() < HEADER - have_ ? rest.size() : HEADER - have_;
        std::memcpy(header_ + have_, rest.data(), n);
        have_ += n;
        used += n;
        if (have_ == HEADER) begin_payload();
        continue;
      }
      const std::size_t n = rest.size() < left_ ? rest.size() : left_;
      const std::string_view piece = rest.substr(0, n);
      if (is_status()) {
        std::memcpy(status_ + (STATUS_SIZE - left_), piece.data(), n);
      } else if (sink() != Sink::Dropped) {
        give(sink(), piece);
      }
      left_ -= static_cast<std::uint32_t>(n);
      used += n;
      if (left_ == 0) end_frame();
    }
    return used;
  }

  // Once an exit status came: the status, capped at HIGHEST_EXIT.
  std::optional<int> exit_code() const { return exit_; }

 private:
  unsigned char type() const { return header_[0]; }
  // Only a status of exactly four bytes counts; any other is dropped.
  bool is_status() const { return type() == EXIT_STATUS && length_ == STATUS_SIZE; }
  Sink sink() const {
    if (type() == OUTPUT) return Sink::Output;
    if (type() == ERROR_OUTPUT) return Sink::Error;
    return Sink::Dropped;
  }
  void begin_payload() {
    length_ = 0;
    for (std::size_t i = 1; i < HEADER; ++i) length_ = (length_ << 8) | header_[i];
    left_ = length_;
    if (left_ == 0) end_frame();
  }
  void end_frame() {
    if (is_status()) {
      std::uint32_t status = 0;
      for (unsigned char c : status_) status = (status << 8) | c;
      exit_ = status < static_cast<std::uint32_t>(HIGHEST_EXIT) ? static_cast<int>(status)
                                                                 : HIGHEST_EXIT;
    }
    have_ = 0;
  }

  unsigned char header_[HEADER] = {};
  std::size_t have_ = 0;
  std::uint32_t length_ = 0;
  std::uint32_t left_ = 0;
  unsigned char status_[STATUS_SIZE] = {};
  std::optional<int> exit_;
};

}  // namespace tsy_relay
