// Standard-alphabet base64 with vector and table-driven fast paths and a
// careful per-group path for line breaks, padding and faults.
#include "conversion/base64.hpp"

#include "conversion/base64_avx2.hpp"
#include "support/large_buffer.hpp"

#include <array>
#include <cstdint>

namespace silk::conversion {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_sextet_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kSextet = make_sextet_table();

// Each table holds a sextet already shifted to its place in the 24-bit group,
// so one OR of four lookups assembles the group; any byte outside the
// alphabet sets bit 24, which a single compare then catches.
constexpr std::uint32_t kBadGroup = 1U << 24;

constexpr std::array<std::uint32_t, 256> make_shifted_table(unsigned shift) {
  std::array<std::uint32_t, 256> table{};
  for (std::size_t c = 0; c < 256; ++c) {
    table[c] = kSextet[c] == kInvalid ? kBadGroup : std::uint32_t{kSextet[c]} << shift;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kShift18 = make_shifted_table(18);
constexpr std::array<std::uint32_t, 256> kShift12 = make_shifted_table(12);
constexpr std::array<std::uint32_t, 256> kShift6 = make_shifted_table(6);
constexpr std::array<std::uint32_t, 256> kShift0 = make_shifted_table(0);

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

std::size_t skip_line_breaks(std::string_view src, std::size_t si) {
  while (si < src.size() && is_line_break(src[si])) ++si;
  return si;
}

void write_group(std::uint32_t group, std::size_t byte_count, char*& dst) {
  dst[0] = static_cast<char>(group >> 16);
  if (byte_count > 1) dst[1] = static_cast<char>(group >> 8);
  if (byte_count > 2) dst[2] = static_cast<char>(group);
  dst += byte_count;
}

enum class GroupEnd { More, Last };

struct GroupOutcome {
  GroupEnd end = GroupEnd::More;
  std::optional<DecodeFault> fault;
};

// One group of four counted characters from `si`, with line breaks skipped
// and padding checked; on return `si` is past the group.
GroupOutcome decode_group_carefully(std::string_view src, std::size_t& si, char*& dst) {
  std::uint32_t sextets[4] = {0, 0, 0, 0};
  std::size_t count = 0;
  while (count < 4) {
    if (si == src.size()) {
      if (count == 0) return {GroupEnd::Last, std::nullopt};
      return {GroupEnd::Last, DecodeFault{si - count}};
    }
    const char in = src[si++];
    const std::uint8_t sextet = kSextet[static_cast<unsigned char>(in)];
    if (sextet != kInvalid) {
      sextets[count++] = sextet;
      continue;
    }
    if (is_line_break(in)) continue;
    if (in != '=' || count < 2) return {GroupEnd::Last, DecodeFault{si - 1}};
    if (count == 2) {
      si = skip_line_breaks(src, si);
      if (si == src.size()) return {GroupEnd::Last, DecodeFault{src.size()}};
      if (src[si] != '=') return {GroupEnd::Last, DecodeFault{si - 1}};
      ++si;
    }
    si = skip_line_breaks(src, si);
    if (si < src.size()) return {GroupEnd::Last, DecodeFault{si}};
    break;
  }
  const std::uint32_t group = sextets[0] << 18 | sextets[1] << 12 | sextets[2] << 6 | sextets[3];
  write_group(group, count - 1, dst);
  return {count == 4 ? GroupEnd::More : GroupEnd::Last, std::nullopt};
}

std::uint32_t assemble_group(const unsigned char* s) {
  return kShift18[s[0]] | kShift12[s[1]] | kShift6[s[2]] | kShift0[s[3]];
}

// Decoded bytes are put together in a small buffer that stays in cache and
// appended to the output from there: the output's own memory, megabytes of
// it for a large upload, is then written once instead of zeroed first.
class DecodeStage {
 public:
  explicit DecodeStage(std::string& out) : out_(out) {}
  DecodeStage(const DecodeStage&) = delete;
  DecodeStage& operator=(const DecodeStage&) = delete;
  ~DecodeStage() { flush(); }

  char*& cursor() { return cursor_; }
  std::size_t room() const { return static_cast<std::size_t>(bytes_.data() + bytes_.size() - cursor_); }
  // Room for a whole vector block and a few groups after it.
  bool low() const { return room() < kLowRoom; }
  void flush() {
    out_.append(bytes_.data(), static_cast<std::size_t>(cursor_ - bytes_.data()));
    cursor_ = bytes_.data();
  }

 private:
  static constexpr std::size_t kLowRoom = 64;

  std::string& out_;
  // One page, not zeroed: every connection thread decodes, and what each
  // touches of its stack stays resident while its connection is open.
  std::array<char, 4096> bytes_;
  char* cursor_ = bytes_.data();
};

}  // namespace

std::optional<DecodeFault> decode_base64(std::string_view text, std::string& out) {
  out.clear();
  support::reserve_large(out, text.size() / 4 * 3);
  DecodeStage stage(out);
  char*& dst = stage.cursor();
  const auto* src = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t si = 0;
  const bool vectors = base64_avx2::usable();
  while (true) {
    // Plain groups go 32 chars at a time through vectors, then two at a time
    // through the tables; anything else (line break, padding, stray byte,
    // short tail) takes the careful path. Each pass starts on a group
    // boundary, and a vector block refuses everything but alphabet chars, so
    // every fault is found and placed by the scalar paths as it always was.
    if (stage.low()) stage.flush();
    if (vectors) {
      // The vector loop stores 32 bytes per block of 24 and stops itself
      // when the stage has less room than that.
      const std::size_t consumed = base64_avx2::decode_blocks(src + si, text.size() - si, dst, stage.room());
      si += consumed;
      dst += consumed / 4 * 3;
      if (stage.low()) continue;
    }
    while (text.size() - si >= 8 && !stage.low()) {
      const std::uint32_t first = assemble_group(src + si);
      const std::uint32_t second = assemble_group(src + si + 4);
      if ((first | second) >= kBadGroup) break;
      write_group(first, 3, dst);
      write_group(second, 3, dst);
      si += 8;
    }
    if (stage.low()) continue;
    if (text.size() - si >= 4) {
      const std::uint32_t group = assemble_group(src + si);
      if (group < kBadGroup) {
        write_group(group, 3, dst);
        si += 4;
        continue;
      }
    }
    const GroupOutcome outcome = decode_group_carefully(text, si, dst);
    if (outcome.fault) return outcome.fault;
    if (outcome.end == GroupEnd::Last) break;
  }
  return std::nullopt;
}

std::string decode_error_text(DecodeFault fault) {
  return "illegal base64 data at input byte " + std::to_string(fault.offset);
}

std::string encode_base64(std::string_view bytes) {
  std::string out;
  encode_base64(bytes, out);
  return out;
}

void encode_base64(std::string_view bytes, std::string& out) {
  // Only room the string did not have yet gets filled twice.
  out.resize((bytes.size() + 2) / 3 * 4);
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  char* dst = out.data();
  std::size_t i = 0;
  if (base64_avx2::usable()) {
    i = base64_avx2::encode_blocks(src, bytes.size(), dst);
    dst += i / 3 * 4;
  }
  const std::size_t whole = bytes.size() / 3 * 3;
  for (; i < whole; i += 3) {
    const std::uint32_t group = std::uint32_t{src[i]} << 16 | std::uint32_t{src[i + 1]} << 8 | src[i + 2];
    dst[0] = kAlphabet[group >> 18];
    dst[1] = kAlphabet[(group >> 12) & 0x3F];
    dst[2] = kAlphabet[(group >> 6) & 0x3F];
    dst[3] = kAlphabet[group & 0x3F];
    dst += 4;
  }
  const std::size_t rest = bytes.size() - whole;
  if (rest > 0) {
    std::uint32_t group = std::uint32_t{src[whole]} << 16;
    if (rest == 2) group |= std::uint32_t{src[whole + 1]} << 8;
    dst[0] = kAlphabet[group >> 18];
    dst[1] = kAlphabet[(group >> 12) & 0x3F];
    dst[2] = rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    dst[3] = '=';
  }
}

}  // namespace silk::conversion
