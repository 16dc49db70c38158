// Option words to settings: every value checked against the codec's own list
// or range, so that a value the codec would silently clamp is refused instead.
#include "codec_options.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <initializer_list>
#include <map>

namespace silk::tools {
namespace {

// What one option accepts and where its value goes.
struct ValueOption {
  std::function<bool(int)> accepts;
  std::string accepted;  // for the message
  // Not owned: it points into the settings of the call being parsed, and is written only once
  // `accepts` has agreed.
  int* target;
};

std::function<bool(int)> one_of(std::initializer_list<int> values) {
  // The values are copied into a vector because an initializer_list does not own its array, which
  // may be gone by the time the check runs.
  return [list = std::vector<int>(values)](int value) { return std::find(list.begin(), list.end(), value) != list.end(); };
}

// Both ends are included: between(0, 2) accepts 0, 1 and 2.
std::function<bool(int)> between(int lowest, int highest) {
  return [=](int value) { return value >= lowest && value <= highest; };
}

// The entire word must be a decimal int. "20x" stops before its end, "+20" is refused because
// from_chars takes no plus sign, and a number too large for int sets the error; "-5" parses and is
// left to the option's own check.
std::optional<int> whole_number(std::string_view word) {
  int value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size() || word.empty()) return std::nullopt;
  return value;
}

// IN OUT and then `options`, plus the flags in `flags`; false with `why` set on a bad call.
bool parse_call(std::span<const std::string_view> words, std::string& in, std::string& out,
                const std::map<std::string_view, ValueOption>& options, const std::map<std::string_view, bool*>& flags,
                std::string& why) {
  if (words.size() < 2) {
    why = "IN and OUT are required";
    return false;
  }
  in = words[0];
  // The first two words are taken as paths whatever they look like, so an option placed before
  // them would be read as a file name.
  out = words[1];
  for (std::size_t i = 2; i < words.size(); ++i) {
    const std::string_view name = words[i];
    if (const auto flag = flags.find(name); flag != flags.end()) {
      *flag->second = true;
      continue;
    }
    const auto option = options.find(name);
    if (option == options.end()) {
      why = "unknown option " + std::string(name);
      return false;
    }
    // Checked before the index moves on, so the read of the value below stays within `words`.
    if (i + 1 == words.size()) {
      why = std::string(name) + " needs a value";
      return false;
    }
    // The next word is the value even if it looks like an option: "-rate -tencent" fails as a bad
    // value for -rate. A repeated option overwrites the earlier value.
    const std::string_view word = words[++i];
    const std::optional<int> value = whole_number(word);
    if (!value || !option->second.accepts(*value)) {
      why = std::string(name) + " " + std::string(word) + ": accepted are " + option->second.accepted;
      return false;
    }
    *option->second.target = *value;
  }
  return true;
}

constexpr std::initializer_list<int> kApiRates = {8000, 12000, 16000, 24000, 32000, 44100, 48000};
// Shown in the error message only; it must be changed together with the list above, which does the
// checking.
const std::string kApiRatesText = "8000, 12000, 16000, 24000, 32000, 44100, 48000";

}  // namespace

std::optional<DecoderCall> parse_decoder_call(std::span<const std::string_view> words, std::string& why) {
  DecoderCall call;
  // Recognised only as the first word, and before parse_call, which would take "-probe x" as IN
  // and OUT.
  if (!words.empty() && words[0] == "-probe") {
    if (words.size() != 2 && words.size() != 3) {
      why = "-probe takes IN and perhaps OUT";
      return std::nullopt;
    }
    call.in = words[1];
    if (words.size() == 3) call.out = words[2];
    call.probe = true;
    return call;
  }
  const std::map<std::string_view, ValueOption> options = {
      {"-Fs_API", {one_of(kApiRates), kApiRatesText, &call.settings.sample_rate}},
  };
  // Options before a bad one have already been stored by then, but the half-filled call is dropped
  // here.
  if (!parse_call(words, call.in, call.out, options, {}, why)) return std::nullopt;
  return call;
}

std::optional<EncoderCall> parse_encoder_call(std::span<const std::string_view> words, std::string& why) {
  EncoderCall call;
  // Flags can only set a bool, so the choice is held here and turned into a container variant once
  // parsing has succeeded.
  bool tencent = false;
  EncoderSettings& settings = call.settings;
  // The targets point into the local `call`, so the table must not outlive it. Options that are
  // not given leave their settings at the defaults.
  const std::map<std::string_view, ValueOption> options = {
      {"-Fs_API", {one_of(kApiRates), kApiRatesText, &settings.sample_rate}},
      {"-Fs_maxInternal", {one_of({8000, 12000, 16000, 24000}), "8000, 12000, 16000, 24000", &settings.max_internal_rate}},
      {"-rate", {between(kLowestBitRate, kHighestBitRate),
                 std::to_string(kLowestBitRate) + " to " + std::to_string(kHighestBitRate), &settings.bit_rate}},
      {"-packetlength", {one_of({20, 40, 60, 80, 100}), "20, 40, 60, 80, 100", &settings.packet_ms}},
      {"-complexity", {between(0, 2), "0 to 2", &settings.complexity}},
  };
  if (!parse_call(words, call.in, call.out, options, {{"-tencent", &tencent}}, why)) return std::nullopt;
  call.variant = tencent ? ContainerVariant::tencent : ContainerVariant::sdk;
  return call;
}

}  // namespace silk::tools
