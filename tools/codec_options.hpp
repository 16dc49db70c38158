// The codec tools' command-line options, named as the SILK SDK's own test
// programs name them, each with the values the codec accepts.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "silk_container.hpp"
#include "silk_decoding.hpp"
#include "silk_encoding.hpp"

namespace silk::tools {

struct DecoderCall {
  std::string in;
  std::string out;
  DecoderSettings settings;
};

struct EncoderCall {
  std::string in;
  std::string out;
  ContainerVariant variant = ContainerVariant::sdk;
  EncoderSettings settings;
};

// The words after the program's name: IN OUT, then options in any order.
// Nothing when they are not a valid call; `why` then says what is wrong.
std::optional<DecoderCall> parse_decoder_call(std::span<const std::string_view> words, std::string& why);
std::optional<EncoderCall> parse_encoder_call(std::span<const std::string_view> words, std::string& why);

}  // namespace silk::tools
