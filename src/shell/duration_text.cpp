// Go-style duration text for the request log ("15.2µs", "1m0.25s").
#include "shell/duration_text.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace silk::shell {
namespace {

constexpr std::uint64_t kMicrosecond = 1'000;
constexpr std::uint64_t kMillisecond = 1'000'000;
constexpr std::uint64_t kSecond = 1'000'000'000;
constexpr std::string_view kMicroSign = "\u00B5";

// The text is built right to left, as digits come out least significant first.
class ReverseText {
 public:
  void push(char c) { text_.push_back(c); }
  void push(std::string_view s) {
    for (auto it = s.rbegin(); it != s.rend(); ++it) push(*it);
  }

  void push_int(std::uint64_t v) {
    do {
      push(static_cast<char>('0' + v % 10));
      v /= 10;
    } while (v > 0);
  }

  // Writes the lowest `digits` decimal digits of v as a fraction without
  // trailing zeros (and without the point when nothing is left); returns
  // the integer part.
  std::uint64_t push_fraction(std::uint64_t v, int digits) {
    bool significant = false;
    for (int i = 0; i < digits; ++i) {
      const auto digit = v % 10;
      significant = significant || digit != 0;
      if (significant) push(static_cast<char>('0' + digit));
      v /= 10;
    }
    if (significant) push('.');
    return v;
  }

  std::string take() {
    std::reverse(text_.begin(), text_.end());
    return std::move(text_);
  }

 private:
  std::string text_;
};

void push_sub_second(ReverseText& text, std::uint64_t u) {
  text.push('s');
  int digits = 0;
  if (u < kMicrosecond) {
    text.push('n');
  } else if (u < kMillisecond) {
    digits = 3;
    text.push(kMicroSign);
  } else {
    digits = 6;
    text.push('m');
  }
  text.push_int(text.push_fraction(u, digits));
}

void push_seconds_and_up(ReverseText& text, std::uint64_t u) {
  text.push('s');
  u = text.push_fraction(u, 9);
  text.push_int(u % 60);
  u /= 60;
  if (u == 0) return;
  text.push('m');
  text.push_int(u % 60);
  u /= 60;
  if (u == 0) return;
  text.push('h');
  text.push_int(u);
}

std::size_t character_count(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(
      utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::string duration_text(std::int64_t nanoseconds) {
  if (nanoseconds == 0) return "0s";
  const bool negative = nanoseconds < 0;
  // Unsigned negation keeps INT64_MIN representable.
  auto magnitude = static_cast<std::uint64_t>(nanoseconds);
  if (negative) magnitude = ~magnitude + 1;

  ReverseText text;
  if (magnitude < kSecond) {
    push_sub_second(text, magnitude);
  } else {
    push_seconds_and_up(text, magnitude);
  }
  if (negative) text.push('-');
  return text.take();
}

std::string latency_text(std::int64_t nanoseconds) {
  constexpr std::size_t kWidth = 4;
  auto text = duration_text(nanoseconds);
  const auto length = character_count(text);
  if (length < kWidth) text.insert(0, kWidth - length, ' ');
  return text;
}

}  // namespace silk::shell
