// Base64 round trips, fault offsets, and the fast decoder against a literal
// char-by-char reference.
#include "conversion/base64.hpp"
#include "support/base64_reference.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <variant>

namespace silk::conversion {
namespace {

std::string random_bytes(std::mt19937& rng, std::size_t length) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(length, '\0');
  for (char& c : bytes) c = static_cast<char>(byte(rng));
  return bytes;
}

using testing_reference::DecodeResult;
using testing_reference::reference_decode;

DecodeResult decode(std::string_view text) {
  std::string out = "stale content";
  if (auto fault = decode_base64(text, out)) return *fault;
  return out;
}

TEST(Base64, EncodesKnownVectors) {
  EXPECT_EQ(encode_base64(""), "");
  EXPECT_EQ(encode_base64("f"), "Zg==");
  EXPECT_EQ(encode_base64("fo"), "Zm8=");
  EXPECT_EQ(encode_base64("foo"), "Zm9v");
  EXPECT_EQ(encode_base64("foob"), "Zm9vYg==");
  EXPECT_EQ(encode_base64("fooba"), "Zm9vYmE=");
  EXPECT_EQ(encode_base64("foobar"), "Zm9vYmFy");
  EXPECT_EQ(encode_base64(std::string("\xFB\xFF\xBF", 3)), "+/+/");
}

TEST(Base64, RoundTripsEveryLengthUpTo64) {
  std::mt19937 rng(1);
  for (std::size_t length = 0; length <= 64; ++length) {
    SCOPED_TRACE(length);
    const std::string bytes = random_bytes(rng, length);
    const std::string text = encode_base64(bytes);
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    EXPECT_EQ(decode(text), DecodeResult(bytes));
  }
}

TEST(Base64, RoundTripsLargeInput) {
  std::mt19937 rng(2);
  const std::string bytes = random_bytes(rng, 1 << 20);
  EXPECT_EQ(decode(encode_base64(bytes)), DecodeResult(bytes));
}

TEST(Base64, EmptyOrOnlyLineBreaksDecodeToNothing) {
  for (std::string_view text : {"", "\n", "\r\n", "\r\r\n\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decode(text), DecodeResult(std::string()));
  }
}

TEST(Base64, LineBreaksAnywhereAreSkipped) {
  const std::string bytes = "any carnal pleas";  // 16 bytes: ends in a padded group
  const std::string text = encode_base64(bytes);
  for (std::size_t at = 0; at <= text.size(); ++at) {
    for (std::string_view line_break : {"\n", "\r", "\r\n", "\n\n\r"}) {
      std::string broken = text;
      broken.insert(at, line_break);
      SCOPED_TRACE(broken);
      EXPECT_EQ(decode(broken), DecodeResult(bytes));
    }
  }
}

TEST(Base64, AcceptsNonZeroBitsBeyondThePaddedBytes) {
  EXPECT_EQ(decode("Zh=="), DecodeResult(std::string("f")));
  EXPECT_EQ(decode("Zm9="), DecodeResult(std::string("fo")));
  EXPECT_EQ(decode("Zm9vZ/=="), DecodeResult(std::string("foog")));
}

TEST(Base64, ReportsTheOffsetOfTheFirstFault) {
  struct Case {
    std::string_view text;
    std::size_t offset;
  };
  const Case cases[] = {
      // Byte outside the alphabet.
      {"Zm9v!m9v", 4},
      {"Zm9vZm9vZm9vZm9vZm9vZm9v-m9v", 24},
      {"Zm\x80v", 2},
      {"Zm9v Zm9v", 4},
      {"Zm9v\tZm9v", 4},
      {std::string_view("Zm\0v", 4), 2},
      // "=" too early in a group.
      {"=m9v", 0},
      {"Z===", 1},
      {"Zm9vZ===", 5},
      {"Z\n=", 2},
      // A single "=" after two characters.
      {"Zm=", 3},
      {"Zm=\n\r", 5},
      {"Zm9vZm=", 7},
      {"Zm=A", 2},
      {"Zm=\nA", 3},
      {"Zm=\r\nA==", 4},
      // Anything after the padded group.
      {"Zm9=Zm9v", 4},
      {"Zm9=\nZ", 5},
      {"Zg==Zg==", 4},
      {"Zg==\r\n=", 6},
      {"Zm9vZm==Zm9v", 8},
      {"Zm9v=", 4},
      // Text ending inside a group.
      {"Z", 0},
      {"Zm", 0},
      {"Zm9", 0},
      {"Zm9vZm", 4},
      {"Zm9vZm9", 4},
      {"AB\n", 1},
      {"Zm9vZ\nm\n", 6},
      {"Zm9v\r\nZm9vZ", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(decode(c.text), DecodeResult(DecodeFault{c.offset}));
  }
}

TEST(Base64, FaultTextNamesTheOffset) {
  EXPECT_EQ(decode_error_text(DecodeFault{0}), "illegal base64 data at input byte 0");
  EXPECT_EQ(decode_error_text(DecodeFault{1234567}), "illegal base64 data at input byte 1234567");
}

// Random texts full of padding, line breaks and stray bytes, each decoded by
// both decoders: same bytes or the same fault offset.
TEST(Base64, AgreesWithTheReferenceOnRandomTexts) {
  std::mt19937 rng(3);
  const std::string_view troublemakers = "AQ=\r\n!/+";
  std::uniform_int_distribution<int> coin(0, 99);
  for (int round = 0; round < 200000; ++round) {
    const auto length = static_cast<std::size_t>(coin(rng) % 40);
    std::string text = encode_base64(random_bytes(rng, length));
    const int mess = coin(rng) % 4;
    for (char& c : text) {
      if (coin(rng) < mess * 3) c = troublemakers[static_cast<std::size_t>(coin(rng)) % troublemakers.size()];
    }
    if (coin(rng) < 30) text.insert(static_cast<std::size_t>(coin(rng)) % (text.size() + 1), "\r\n");
    if (coin(rng) < 20) text.resize(static_cast<std::size_t>(coin(rng)) % (text.size() + 1));
    if (coin(rng) < 10) text += troublemakers[static_cast<std::size_t>(coin(rng)) % troublemakers.size()];
    ASSERT_EQ(decode(text), reference_decode(text)) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace silk::conversion
