// Content-Type sniffing: one case per signature, plus the edges of the
// whitespace, length and text rules.
#include "shell/content_sniff.hpp"

#include "body_case.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace silk::shell {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kHtml = "text/html; charset=utf-8";
// The answer when no signature matches and no binary byte is found, which includes the empty body.
constexpr std::string_view kText = "text/plain; charset=utf-8";
// The answer when no signature matches and the bytes looked at hold a control character that text
// does not use.
constexpr std::string_view kBinary = "application/octet-stream";

using SniffCase = unit_testing::BodyCase<std::string_view>;  // the type sniffed

void expect_sniffed(const SniffCase& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(sniff_content_type(c.body), c.expected);
}

std::string repeated(char c, std::size_t count) { return std::string(count, c); }

TEST(SniffContentType, RecognisesEverySignature) {
  // Bodies holding a NUL are built from sv literals, because a string made from a plain literal
  // would end at the first NUL. Some literals are split, as in "\x00" "asm", because a hex escape
  // takes in every hex digit after it and would swallow the a. In the mp4 row the box size 0x18 is
  // 24: size, "ftyp", brand, version word and two more brands, four bytes each. The embedded open
  // type row has its "LP" at offset 34.
  const SniffCase cases[] = {
      {"xml", "<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"pdf", "%PDF-1.4\n%\xE2\xE3", "application/pdf"},
      {"postscript", "%!PS-Adobe-3.0", "application/postscript"},
      {"utf-16be bom", std::string("\xFE\xFF\x00h"sv), "text/plain; charset=utf-16be"},
      {"utf-16le bom", std::string("\xFF\xFEh\x00"sv), "text/plain; charset=utf-16le"},
      {"utf-8 bom", "\xEF\xBB\xBFhello", kText},
      {"icon", std::string("\x00\x00\x01\x00"sv), "image/x-icon"},
      {"cursor", std::string("\x00\x00\x02\x00"sv), "image/x-icon"},
      {"bmp", "BM\x36\x04", "image/bmp"},
      {"gif87a", "GIF87a", "image/gif"},
      {"gif89a", "GIF89a\x01", "image/gif"},
      {"webp", std::string("RIFF\x24\x00\x00\x00WEBPVP8 "sv), "image/webp"},
      {"png", "\x89PNG\r\n\x1A\n", "image/png"},
      {"jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"aiff", std::string("FORM\x00\x00\x00\x00" "AIFFCOMM"sv), "audio/aiff"},
      {"mp3 with id3 tag", std::string("ID3\x03\x00\x00\x00\x00\x0F"sv), "audio/mpeg"},
      {"ogg", std::string("OggS\x00\x02"sv), "application/ogg"},
      {"midi", std::string("MThd\x00\x00\x00\x06\x00\x01"sv), "audio/midi"},
      {"avi", std::string("RIFF,\n\x00\x00" "AVI LIST"sv), "video/avi"},
      {"wave", std::string("RIFFb\xB8\x00\x00WAVEfmt "sv), "audio/wave"},
      {"mp4", std::string("\x00\x00\x00\x18" "ftypmp42\x00\x00\x00\x00mp42isom<\x06t\xBFmdat"sv),
       "video/mp4"},
      {"webm", "\x1A\x45\xDF\xA3\x9F", "video/webm"},
      {"embedded open type", repeated('\x01', 34) + "LP", "application/vnd.ms-fontobject"},
      {"ttf", std::string("\x00\x01\x00\x00\x00\x17\x01\x00"sv), "font/ttf"},
      {"otf", std::string("OTTO\x00\x0E"sv), "font/otf"},
      {"font collection", std::string("ttcf\x00\x01"sv), "font/collection"},
      {"woff", std::string("wOFF\x00\x01"sv), "font/woff"},
      {"woff2", std::string("wOF2\x00\x01"sv), "font/woff2"},
      {"gzip", "\x1F\x8B\x08\x00", "application/x-gzip"},
      {"zip", "PK\x03\x04\x14", "application/zip"},
      {"rar 4", std::string("Rar!\x1A\x07\x00\xCF"sv), "application/x-rar-compressed"},
      {"rar 5", std::string("Rar!\x1A\x07\x01\x00"sv), "application/x-rar-compressed"},
      {"wasm", std::string("\x00" "asm\x01\x00"sv), "application/wasm"},
  };
  for (const auto& c : cases) expect_sniffed(c);
}

// A tag counts only when a blank or ">" follows it. So "<BODY" on its own is not taken for "<B"
// either, since the byte after the B is an O.
TEST(SniffContentType, HtmlTagsMatchInAnyCaseOnlyWhenTerminated) {
  for (std::string_view tag : {"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1",
                               "<DIV", "<FONT", "<TABLE", "<A", "<STYLE", "<TITLE", "<B", "<BODY",
                               "<BR", "<P", "<!--"}) {
    SCOPED_TRACE(tag);
    std::string lower(tag);
    // tolower is defined only for unsigned char values and EOF, hence the cast before the call.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(sniff_content_type(std::string(tag) + ">"), kHtml);
    EXPECT_EQ(sniff_content_type(lower + " x"), kHtml);
    EXPECT_EQ(sniff_content_type(tag), kText) << "needs a byte after the tag";
    EXPECT_EQ(sniff_content_type(std::string(tag) + "\n"), kText) << "newline does not end a tag";
  }
  // The vertical tab row expects binary rather than text: the byte is not skipped, so no tag
  // matches, and it is itself a binary byte.
  const SniffCase cases[] = {
      {"mixed case", "<HtMl><bOdY>blah</body></html>", kHtml},
      {"longer tag name", "<htmlx>", kText},
      {"leading blanks", "   <!DOCTYPE HTML>", kHtml},
      {"leading crlf, tab and form feed", "\r\n\t\x0c<html>", kHtml},
      {"leading vertical tab is no white space", "\x0b<html>", kBinary},
  };
  for (const auto& c : cases) expect_sniffed(c);
}

// The XML declaration is found behind white space as the HTML tags are, but in lower case only.
// The other signatures must start at the first byte. A miss falls back on the bytes themselves: "
// %PDF-1.4" is all text, while the PNG start holds 0x1A, which is binary.
TEST(SniffContentType, OnlyMarkupSkipsLeadingWhiteSpace) {
  const SniffCase cases[] = {
      {"xml after newline", "\n<?xml!", "text/xml; charset=utf-8"},
      {"xml is case sensitive", "<?XML version", kText},
      {"pdf after blank", " %PDF-1.4", kText},
      {"png after blank", " \x89PNG\r\n\x1A\n", kBinary},
  };
  for (const auto& c : cases) expect_sniffed(c);
}

TEST(SniffContentType, NearMissesOfSignatures) {
  // Each row fails one condition of a signature and gets the fallback type. Two bytes FE FF are
  // text because high bytes are not binary; the others hold control bytes. In the mp4 rows, a box
  // of 0x10 has "mp41" only at offset 12, the version word, which is not searched; a box of 0x20
  // announces 32 bytes where the body has 16; and 0x0D is 13, no multiple of four.
  const SniffCase cases[] = {
      {"bom needs four bytes", "\xFE\xFF", kText},
      {"lower-case ogg", std::string("oggS\x00"sv), kBinary},
      {"riff of unknown kind", std::string("RIFF\x24\x00\x00\x00WEBM"sv), kBinary},
      {"mp4 brand only in the ignored version word",
       std::string("\x00\x00\x00\x10" "ftypisom" "mp41"sv), kBinary},
      {"mp4 box longer than the body", std::string("\x00\x00\x00\x20" "ftypmp42\x00\x00\x00\x00"sv),
       kBinary},
      {"mp4 box size not a multiple of four",
       std::string("\x00\x00\x00\x0D" "ftypmp42\x00\x00\x00\x00"sv), kBinary},
      {"embedded open type one byte short", repeated('\x01', 33) + "LP", kBinary},
  };
  for (const auto& c : cases) expect_sniffed(c);
}

// Bodies that are really text even though they start like a signature.
TEST(SniffContentType, TextBodies) {
  // Signatures are tried before the text check, so base64 text that happens to start with "BM" or
  // "ID3" is still taken for an image or audio. Among control characters, escape and form feed
  // pass as text, while vertical tab, NUL and unit separator do not.
  const SniffCase cases[] = {
      {"empty", "", kText},
      {"plain ascii", "This is not HTML.", kText},
      {"chinese utf-8 message", "参数错误!", kText},
      {"base64 of a wave file", "UklGRiQAAABXQVZFZm10IBAAAAABAAEA", kText},
      {"base64 starting like bmp", "BMxx", "image/bmp"},
      {"base64 starting like an id3 tag", "ID3x", "audio/mpeg"},
      {"escape and form feed are text", "a\x1B[0m\x0c", kText},
      {"vertical tab is binary", "a\x0b", kBinary},
      {"nul is binary", std::string("ab\x00"sv), kBinary},
      {"unit separator is binary", "ab\x1F", kBinary},
  };
  for (const auto& c : cases) expect_sniffed(c);
}

TEST(SniffContentType, LooksAtTheFirst512BytesOnly) {
  // The control byte is at index 511, the last one looked at. In the next line it is at index 512
  // and no longer counts.
  EXPECT_EQ(sniff_content_type(repeated('a', 511) + "\x01"), kBinary);
  EXPECT_EQ(sniff_content_type(repeated('a', 512) + "\x01"), kText);
  // The blanks fill all 512 bytes, so skipping them leaves nothing to match a tag against.
  EXPECT_EQ(sniff_content_type(repeated(' ', 512) + "<html>"), kText);
}

TEST(SniffContentType, Mp4BrandsAreSearchedUpToTheCutOff) {
  // A 508-byte ftyp box whose only "mp4" brand is its last word.
  std::string box("\x00\x00\x01\xFC" "ftyp" "isom" "\x00\x00\x00\x00"sv);
  // The box starts with 16 bytes, so the filler is 508 - 16 - 4 = 488 and "mp42" lands at offset
  // 504, on a four-byte boundary and inside the first 512 bytes.
  box += repeated('x', 508 - box.size() - 4) + "mp42";
  // The size written in the header, 0x01FC, must be the real length, or the case would test
  // another box than the one it describes.
  ASSERT_EQ(box.size(), 508u);
  EXPECT_EQ(sniff_content_type(box + repeated('y', 100)), "video/mp4");

  // A box reaching past byte 512 is not read beyond it.
  std::string long_box("\x00\x00\x02\x04" "ftyp" "isom" "\x00\x00\x00\x00"sv);
  // Here 0x0204 is 516 and the filler 496, so "mp42" starts at offset 512, just past the cut-off.
  // The body does hold the whole box, so this is not the case of a box longer than its body.
  long_box += repeated('x', 516 - long_box.size() - 4) + "mp42";
  EXPECT_EQ(sniff_content_type(long_box), kBinary);
}

}  // namespace
}  // namespace silk::shell
