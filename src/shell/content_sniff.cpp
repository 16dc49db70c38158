// Content-Type sniffing by the WHATWG signature table, for replies that set none.
#include "shell/content_sniff.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace silk::shell {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t kSniffLength = 512;

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kPlainUtf8 = "text/plain; charset=utf-8";
constexpr std::string_view kOctetStream = "application/octet-stream";

bool is_white_space(char c) {
  return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' ';
}

bool is_tag_terminator(char c) { return c == ' ' || c == '>'; }

// A plain char may be signed; unconverted, a byte such as 0xC3 would be negative and pass for a
// control byte in is_binary_byte.
auto byte(char c) { return static_cast<unsigned char>(c); }

// A signature matches when each byte of the data, and-ed with the mask's
// byte, is the pattern's; without a mask each byte must be the pattern's.
// A signature with a test matches when the test says so.
struct Signature {
  // The literals carry the sv suffix so that zero bytes count towards the length; a plain C string
  // would end at the first. Where a mask byte is zero the pattern's must be too, as the masked
  // data is zero there.
  std::string_view pattern;
  std::string_view type;
  // Either empty or at least as long as the pattern, since matches() indexes both by the same
  // position.
  std::string_view mask = {};
  bool (*test)(std::string_view data) = nullptr;
};

// Pattern letters match either case; everything else matches exactly.
constexpr std::array kHtmlPatterns = {
    "<!DOCTYPE HTML"sv, "<HTML"sv,  "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv,
    "<DIV"sv,           "<FONT"sv,  "<TABLE"sv, "<A"sv,     "<STYLE"sv,  "<TITLE"sv,
    "<B"sv,             "<BODY"sv,  "<BR"sv,   "<P"sv,      "<!--"sv,
};

// Kept out of kSignatures because it is tried after leading white space, like the HTML patterns;
// unlike theirs, its letters must be lower case.
constexpr Signature kXml{"<?xml"sv, "text/xml; charset=utf-8"sv, "\xFF\xFF\xFF\xFF\xFF"sv};

bool is_mp4(std::string_view data);

constexpr std::string_view kRiffMask = "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv;

// The binary signatures, in the order they are tried: documents, byte order
// marks, images, audio and video, fonts and archives.
constexpr std::array kSignatures = {
    Signature{"%PDF-"sv, "application/pdf"sv},
    Signature{"%!PS-Adobe-"sv, "application/postscript"sv},
    Signature{"\xFE\xFF\x00\x00"sv, "text/plain; charset=utf-16be"sv, "\xFF\xFF\x00\x00"sv},
    Signature{"\xFF\xFE\x00\x00"sv, "text/plain; charset=utf-16le"sv, "\xFF\xFF\x00\x00"sv},
    Signature{"\xEF\xBB\xBF\x00"sv, kPlainUtf8, "\xFF\xFF\xFF\x00"sv},
    Signature{"\x00\x00\x01\x00"sv, "image/x-icon"sv},
    Signature{"\x00\x00\x02\x00"sv, "image/x-icon"sv},
    Signature{"BM"sv, "image/bmp"sv},
    Signature{"GIF87a"sv, "image/gif"sv},
    Signature{"GIF89a"sv, "image/gif"sv},
    Signature{"RIFF\x00\x00\x00\x00WEBPVP"sv, "image/webp"sv,
              "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv},
    Signature{"\x89PNG\x0D\x0A\x1A\x0A"sv, "image/png"sv},
    Signature{"\xFF\xD8\xFF"sv, "image/jpeg"sv},
    Signature{"FORM\x00\x00\x00\x00" "AIFF"sv, "audio/aiff"sv, kRiffMask},
    Signature{"ID3"sv, "audio/mpeg"sv},
    Signature{"OggS\x00"sv, "application/ogg"sv},
    Signature{"MThd\x00\x00\x00\x06"sv, "audio/midi"sv},
    Signature{"RIFF\x00\x00\x00\x00" "AVI "sv, "video/avi"sv, kRiffMask},
    Signature{"RIFF\x00\x00\x00\x00" "WAVE"sv, "audio/wave"sv, kRiffMask},
    Signature{{}, "video/mp4"sv, {}, is_mp4},
    Signature{"\x1A\x45\xDF\xA3"sv, "video/webm"sv},
    // Any 34 bytes, then "LP".
    Signature{"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
              "application/vnd.ms-fontobject"sv,
              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv},
    Signature{"\x00\x01\x00\x00"sv, "font/ttf"sv},
    Signature{"OTTO"sv, "font/otf"sv},
    Signature{"ttcf"sv, "font/collection"sv},
    Signature{"wOFF"sv, "font/woff"sv},
    Signature{"wOF2"sv, "font/woff2"sv},
    Signature{"\x1F\x8B\x08"sv, "application/x-gzip"sv},
    Signature{"PK\x03\x04"sv, "application/zip"sv},
    Signature{"Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"sv},
    Signature{"Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"sv},
    Signature{"\x00\x61\x73\x6D"sv, "application/wasm"sv},
};

// The byte after the pattern must be present and end the tag name: "<body>" fails "<B", since 'o'
// follows, and goes on to match "<BODY".
bool matches_html(std::string_view data, std::string_view pattern) {
  if (data.size() < pattern.size() + 1) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    auto c = byte(data[i]);
    // Clearing bit 0x20 turns 'b' (0x62) into 'B' (0x42). Other positions are left alone: the '1'
    // of "<H1" (0x31) would become 0x11 and not match.
    if (pattern[i] >= 'A' && pattern[i] <= 'Z') c &= 0xDF;
    if (c != byte(pattern[i])) return false;
  }
  return is_tag_terminator(data[pattern.size()]);
}

bool matches(std::string_view data, const Signature& signature) {
  if (signature.test != nullptr) return signature.test(data);
  if (data.size() < signature.pattern.size()) return false;
  for (std::size_t i = 0; i < signature.pattern.size(); ++i) {
    const auto mask = signature.mask.empty() ? 0xFF : byte(signature.mask[i]);
    // FE FF 00 41 under the mask FF FF 00 00 becomes FE FF 00 00 and matches. Masked-out bytes
    // must still be present, so FE FF alone is too short.
    if ((byte(data[i]) & mask) != byte(signature.pattern[i])) return false;
  }
  return true;
}

// Needs at least four bytes. Each is widened before its shift, as a byte of 0x80 or more shifted
// by 24 would not fit a signed int.
std::uint32_t big_endian_u32(std::string_view data) {
  return static_cast<std::uint32_t>(byte(data[0])) << 24 | static_cast<std::uint32_t>(byte(data[1])) << 16 |
         static_cast<std::uint32_t>(byte(data[2])) << 8 | static_cast<std::uint32_t>(byte(data[3]));
}

// An ISO base media "ftyp" box naming an "mp4" brand, the major brand's
// version word excepted.
bool is_mp4(std::string_view data) {
  if (data.size() < 12) return false;
  const std::size_t box_size = big_endian_u32(data);
  // The whole box must lie within the sniffed bytes. As its size is a multiple of four, the loop's
  // last step starts four bytes before the box's end and reads nothing past it.
  if (data.size() < box_size || box_size % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  // In a 24-byte box the words at 8, 16 and 20 are compared; a size of 8 or less leaves none, and
  // the answer is false.
  for (std::size_t start = 8; start < box_size; start += 4) {
    if (start == 12) continue;
    if (data.substr(start, 3) == "mp4") return true;
  }
  return false;
}

// Tab, line feed, form feed, carriage return and escape (0x1B) pass as text, and so does
// everything from 0x20 up, UTF-8 bytes included.
bool is_binary_byte(char c) {
  const auto b = byte(c);
  return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
}

bool looks_like_text(std::string_view data) {
  for (char c : data) {
    if (is_binary_byte(c)) return false;
  }
  return true;
}

std::string_view sniff_markup(std::string_view after_white_space) {
  for (auto pattern : kHtmlPatterns) {
    if (matches_html(after_white_space, pattern)) return kHtml;
  }
  if (matches(after_white_space, kXml)) return kXml.type;
  return {};
}

// The first match wins, so the table's order counts: data starting with "%PDF-" is a PDF even if
// "LP" stands at offset 34.
std::string_view sniff_signatures(std::string_view data) {
  for (const Signature& signature : kSignatures) {
    if (matches(data, signature)) return signature.type;
  }
  return {};
}

}  // namespace

// The result views a constant, not the body, so it may outlive the body. An empty or
// all-white-space body matches no signature and comes out as plain text.
std::string_view sniff_content_type(std::string_view body) {
  const auto data = body.substr(0, kSniffLength);
  std::size_t first_non_white_space = 0;
  while (first_non_white_space < data.size() && is_white_space(data[first_non_white_space])) {
    ++first_non_white_space;
  }
  const auto after_white_space = data.substr(first_non_white_space);

  // Markup may follow white space, but signatures must start at the first byte: a GIF header after
  // a blank is plain text, not an image.
  if (auto type = sniff_markup(after_white_space); !type.empty()) return type;
  if (auto type = sniff_signatures(data); !type.empty()) return type;
  if (looks_like_text(after_white_space)) return kPlainUtf8;
  return kOctetStream;
}

}  // namespace silk::shell
