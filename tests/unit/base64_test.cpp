// Base64 round trips, fault offsets, and the fast decoder against a literal
// char-by-char reference.
#include "conversion/base64.hpp"
#include "testkit/base64_reference.hpp"

#include "code_paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace silk::conversion {
namespace {

// Checks the Base64 encoder and decoder with the vector loops switched on and again with them off.
// Fixed vectors pin down the exact texts and fault offsets; seeded random input then compares the
// encoder with reference_encode and the decoder with reference_decode. Nearly all decoding goes
// through decode, which folds bytes and fault into one DecodeResult, so a single comparison covers
// success and failure alike. Many texts are sized or damaged to put padding, line breaks and stray
// bytes inside the decoder's blocks and on their edges.
class Base64 : public unit_testing::BothCodePaths {};
RUN_ON_BOTH_CODE_PATHS(Base64);

std::string random_bytes(std::mt19937& rng, std::size_t length) {
  // The distribution draws int because the standard does not allow char types there; each value is
  // narrowed afterwards.
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(length, '\0');
  for (char& c : bytes) c = static_cast<char>(byte(rng));
  return bytes;
}

using testing_reference::DecodeResult;
using testing_reference::reference_decode;

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes at a time, one char at a time: the encoder's yardstick.
std::string reference_encode(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
    unsigned group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      // Bytes missing from the last group count as zero bits: "f" gives the group 0x660000.
      group = group << 8 | (j < count ? static_cast<unsigned char>(bytes[i + j]) : 0U);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      // A group of `count` bytes needs count + 1 characters and "=" fills the rest. For "f" the
      // indices are 25 and 32, hence "Zg==".
      text += j <= count ? kAlphabet[group >> (18 - 6 * j) & 0x3F] : '=';
    }
  }
  return text;
}

std::string with_line_breaks(std::string_view text, std::size_t line_length, std::string_view line_break) {
  std::string broken;
  // A break follows the last line too, so the result never ends in a bare line unless `text` is
  // empty.
  for (std::size_t at = 0; at < text.size(); at += line_length) {
    broken.append(text.substr(at, line_length)).append(line_break);
  }
  return broken;
}

DecodeResult decode(std::string_view text) {
  // The old content must be gone after a successful decode; a decoder that merely appended would
  // fail every comparison of bytes.
  std::string out = "stale content";
  if (auto fault = decode_base64(text, out)) return *fault;
  return out;
}

TEST_P(Base64, EncodesKnownVectors) {
  EXPECT_EQ(encode_base64(""), "");
  EXPECT_EQ(encode_base64("f"), "Zg==");
  EXPECT_EQ(encode_base64("fo"), "Zm8=");
  EXPECT_EQ(encode_base64("foo"), "Zm9v");
  EXPECT_EQ(encode_base64("foob"), "Zm9vYg==");
  EXPECT_EQ(encode_base64("fooba"), "Zm9vYmE=");
  EXPECT_EQ(encode_base64("foobar"), "Zm9vYmFy");
  // These bits split into 62, 63, 62, 63, the two alphabet entries that are neither letters nor
  // digits.
  EXPECT_EQ(encode_base64(std::string("\xFB\xFF\xBF", 3)), "+/+/");
}

TEST_P(Base64, EncodesIntoAReusedStringWhateverItHeld) {
  // The text lengths go up and down (8, 4, 8, 0, 8, 4), so leftovers of a longer result would
  // show.
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"foobar", "Zm9vYmFy"}, {"f", "Zg=="}, {"fooba", "Zm9vYmE="}, {"", ""}, {"foob", "Zm9vYg=="}, {"fo", "Zm8="}};
  std::string out = "stale content longer than any of the texts";
  for (const auto& [bytes, text] : vectors) {
    encode_base64(bytes, out);
    EXPECT_EQ(out, text);
  }
  std::mt19937 rng(3);
  const std::string bytes = random_bytes(rng, 100'000);
  encode_base64(bytes, out);
  EXPECT_EQ(decode(out), DecodeResult(bytes));
  // The string shrinks here from 133336 characters to 4.
  encode_base64("fo", out);
  EXPECT_EQ(out, "Zm8=");
}

TEST_P(Base64, RoundTripsEveryLengthUpTo64) {
  std::mt19937 rng(1);
  for (std::size_t length = 0; length <= 64; ++length) {
    SCOPED_TRACE(length);
    const std::string bytes = random_bytes(rng, length);
    const std::string text = encode_base64(bytes);
    // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    EXPECT_EQ(decode(text), DecodeResult(bytes));
  }
}

TEST_P(Base64, RoundTripsLargeInput) {
  std::mt19937 rng(2);
  // 1048576 bytes leave a remainder of 1 when divided by 3, so the text ends in "==".
  const std::string bytes = random_bytes(rng, 1 << 20);
  EXPECT_EQ(decode(encode_base64(bytes)), DecodeResult(bytes));
}

// Decoded bytes are gathered in steps of some kilobytes; text broken into
// lines, and faults far into it, come out as from the reference.
TEST_P(Base64, DecodesLargeLineBrokenTextsLikeTheReference) {
  std::mt19937 rng(9);
  const std::string bytes = random_bytes(rng, 100'000);
  // 76 and 64 are multiples of 4 and break between groups. 1001 is not, so its breaks move through
  // all positions in a group.
  for (const std::size_t line_length : {std::size_t{76}, std::size_t{64}, std::size_t{1001}}) {
    SCOPED_TRACE(line_length);
    const std::string text = with_line_breaks(encode_base64(bytes), line_length, "\r\n");
    EXPECT_EQ(decode(text), DecodeResult(bytes));
    // The last offset hits the character right before the padding, as the text ends in "==" and a
    // line break.
    for (const std::size_t at : {std::size_t{30'000}, std::size_t{77'777}, text.size() - 5}) {
      std::string changed = text;
      changed[at] = '*';
      EXPECT_EQ(decode(changed), reference_decode(changed)) << "fault at " << at;
    }
  }
}

TEST_P(Base64, EmptyOrOnlyLineBreaksDecodeToNothing) {
  for (std::string_view text : {"", "\n", "\r\n", "\r\r\n\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decode(text), DecodeResult(std::string()));
  }
}

TEST_P(Base64, LineBreaksAnywhereAreSkipped) {
  const std::string bytes = "any carnal pleas";  // 16 bytes: ends in a padded group
  const std::string text = encode_base64(bytes);
  // The range includes the end of the text and the place between the two "=".
  for (std::size_t at = 0; at <= text.size(); ++at) {
    for (std::string_view line_break : {"\n", "\r", "\r\n", "\n\n\r"}) {
      std::string broken = text;
      broken.insert(at, line_break);
      SCOPED_TRACE(broken);
      EXPECT_EQ(decode(broken), DecodeResult(bytes));
    }
  }
}

// The spare low bits of the last character before the padding are ignored. "g" is 100000 and "h"
// is 100001, yet only the top two bits belong to the byte, so "Zh==" still yields "f".
TEST_P(Base64, AcceptsNonZeroBitsBeyondThePaddedBytes) {
  EXPECT_EQ(decode("Zh=="), DecodeResult(std::string("f")));
  EXPECT_EQ(decode("Zm9="), DecodeResult(std::string("fo")));
  EXPECT_EQ(decode("Zm9vZ/=="), DecodeResult(std::string("foog")));
}

TEST_P(Base64, ReportsTheOffsetOfTheFirstFault) {
  struct Case {
    std::string_view text;
    std::size_t offset;
  };
  // Offsets count every character of the text, line breaks included. When a second "=" is missing,
  // the offset is the text's end, or one before the character found instead: "Zm=\nA" has "A" at 4
  // and reports 3. A text that ends inside a group reports its length minus the characters
  // gathered for that group: "Zm9vZ\nm\n" has 8 characters and 2 gathered, hence 6.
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
    // PrintToString escapes the NUL, control and non-ASCII bytes, which would otherwise garble the
    // trace.
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(decode(c.text), DecodeResult(DecodeFault{c.offset}));
  }
}

TEST_P(Base64, FaultTextNamesTheOffset) {
  EXPECT_EQ(decode_error_text(DecodeFault{0}), "illegal base64 data at input byte 0");
  EXPECT_EQ(decode_error_text(DecodeFault{1234567}), "illegal base64 data at input byte 1234567");
}

// Random texts full of padding, line breaks and stray bytes, each decoded by
// both decoders: same bytes or the same fault offset.
TEST_P(Base64, AgreesWithTheReferenceOnRandomTexts) {
  std::mt19937 rng(3);
  const std::string_view troublemakers = "AQ=\r\n!/+";
  std::uniform_int_distribution<int> coin(0, 99);
  for (int round = 0; round < 200000; ++round) {
    const auto length = static_cast<std::size_t>(coin(rng) % 40);
    std::string text = encode_base64(random_bytes(rng, length));
    // Sets the damage for the whole round: each character is replaced with a chance of 0, 3, 6 or
    // 9 percent, so some texts stay valid and others collect several faults.
    const int mess = coin(rng) % 4;
    for (char& c : text) {
      if (coin(rng) < mess * 3) c = troublemakers[static_cast<std::size_t>(coin(rng)) % troublemakers.size()];
    }
    if (coin(rng) < 30) text.insert(static_cast<std::size_t>(coin(rng)) % (text.size() + 1), "\r\n");
    if (coin(rng) < 20) text.resize(static_cast<std::size_t>(coin(rng)) % (text.size() + 1));
    if (coin(rng) < 10) text += troublemakers[static_cast<std::size_t>(coin(rng)) % troublemakers.size()];
    // ASSERT ends the test at the first mismatch instead of reporting up to 200000 of them.
    ASSERT_EQ(decode(text), reference_decode(text)) << testing::PrintToString(text);
  }
}

// Texts of a few hundred chars, long enough for the 32-char blocks, with
// every padding, cut short by 1 to 3 chars, and wrapped into lines whose
// breaks fall inside blocks (76) or on their edges (64).
TEST_P(Base64, DecodesLongTextsLikeTheReference) {
  std::mt19937 rng(4);
  // The texts run from 400 to 464 characters in steps of 4. Together with the cuts of 1 to 3 they
  // leave every possible remainder after the last 32-character block.
  for (std::size_t length = 300; length < 348; ++length) {
    const std::string text = encode_base64(random_bytes(rng, length));
    const std::string variants[] = {
        text,
        text.substr(0, text.size() - 1),
        text.substr(0, text.size() - 2),
        text.substr(0, text.size() - 3),
        with_line_breaks(text, 76, "\r\n"),
        with_line_breaks(text, 64, "\n"),
    };
    for (const std::string& variant : variants) {
      SCOPED_TRACE(testing::PrintToString(variant));
      EXPECT_EQ(decode(variant), reference_decode(variant));
    }
  }
}

TEST_P(Base64, DecodesEveryAlphabetCharAtEveryBlockPosition) {
  // "QUJD" is "ABC" encoded, so the text is valid, unpadded and exactly eight blocks of 32 long.
  // The loop below alters the second block, which has whole blocks on both sides.
  std::string text;
  while (text.size() < 256) text += "QUJD";
  for (std::size_t at = 32; at < 64; ++at) {
    for (char c : kAlphabet) {
      std::string changed = text;
      changed[at] = c;
      SCOPED_TRACE(testing::PrintToString(changed));
      EXPECT_EQ(decode(changed), reference_decode(changed));
    }
  }
}

// Every byte outside the alphabet (line breaks and "=" among them) put in
// place of each char of a 100-char window, several blocks into the text; line
// breaks also inserted there, which shifts the blocks after them.
TEST_P(Base64, PlacesEveryStrayByteLikeTheReference) {
  std::mt19937 rng(5);
  // 300 bytes encode to 400 characters without padding, so any "=" in the changed texts is one put
  // there by the loop.
  const std::string text = encode_base64(random_bytes(rng, 300));
  for (int byte = 0; byte < 256; ++byte) {
    // Alphabet characters would leave the text valid; the other 192 byte values remain. A line
    // break among them is skipped by the decoder, which leaves 399 characters and an unfinished
    // last group.
    if (kAlphabet.find(static_cast<char>(byte)) != std::string_view::npos) continue;
    for (std::size_t at = 100; at < 200; ++at) {
      std::string changed = text;
      changed[at] = static_cast<char>(byte);
      ASSERT_EQ(decode(changed), reference_decode(changed)) << "byte " << byte << " at " << at;
    }
  }
  for (std::string_view line_break : {"\n", "\r\n"}) {
    for (std::size_t at = 100; at < 200; ++at) {
      std::string broken = text;
      broken.insert(at, line_break);
      ASSERT_EQ(decode(broken), reference_decode(broken)) << "break at " << at;
    }
  }
}

TEST_P(Base64, EncodesLikeAPlainLoop) {
  std::mt19937 rng(6);
  std::vector<std::size_t> lengths(201);
  for (std::size_t length = 0; length <= 200; ++length) lengths[length] = length;
  // The three lengths around 65536 leave remainders 0, 1 and 2 when divided by 3, so each kind of
  // padding occurs there.
  lengths.insert(lengths.end(), {65535, 65536, 65537, 1000003});
  for (std::size_t length : lengths) {
    SCOPED_TRACE(length);
    const std::string bytes = random_bytes(rng, length);
    const std::string text = encode_base64(bytes);
    ASSERT_EQ(text, reference_encode(bytes));
    EXPECT_EQ(decode(text), DecodeResult(bytes));
  }
}

}  // namespace
}  // namespace silk::conversion
