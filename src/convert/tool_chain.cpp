/*
 * Turns the options into one or two tool runs and words what a failed run means. A SILK target has
 * ffmpeg read the input into the intermediate PCM, which the encoder then turns into the partial
 * file. Other targets start with the decoder and end with ffmpeg, except PCM at the codec's rate,
 * which the decoder writes straight to the partial file. Where there are two steps their order
 * matters, since the second reads what the first wrote.
 */
#include "convert/tool_chain.hpp"

#include "conversion/tool_calls.hpp"

#include <algorithm>

namespace silk::convert {
namespace {

using conversion::ToolCall;

constexpr std::uint32_t codec_rate = 24000;

// ffmpeg's output options go right before the output, its last argument.
ToolCall with_output_options(ToolCall call, const std::vector<std::string>& options) {
  // Needs at least one argument, since end() - 1 is undefined on an empty list. With the options
  // "-ar", "16000", a call ending in "out" ends in "-ar", "16000", "out".
  call.args.insert(call.args.end() - 1, options.begin(), options.end());
  return call;
}

std::vector<std::string> ffmpeg_output_options(const ConvertOptions& options) {
  std::vector<std::string> added;
  if (options.to == Target::ogg) added.insert(added.end(), {"-c:a", "libopus"});
  if (options.to == Target::pcm) added.insert(added.end(), {"-f", "s16le"});
  if (options.rate) added.insert(added.end(), {"-ar", std::to_string(*options.rate)});
  if (options.bitrate) added.insert(added.end(), {"-b:a", std::to_string(*options.bitrate)});
  return added;
}

ToolCall encoder_call(const ConvertOptions& options, const std::string& pcm, const std::string& partial) {
  ToolCall call = conversion::pcm_to_silk_call(pcm, partial);
  if (options.silk == SilkVariant::sdk) std::erase(call.args, std::string("-tencent"));
  // The API rate stays the codec's 24 kHz; a lower rate caps what the codec codes internally.
  if (options.rate) call.args.insert(call.args.end(), {"-Fs_maxInternal", std::to_string(*options.rate)});
  if (options.bitrate) call.args.insert(call.args.end(), {"-rate", std::to_string(*options.bitrate)});
  return call;
}

}  // namespace

ToolChain tool_chain(const ConvertOptions& options, const std::filesystem::path& input,
                     const std::filesystem::path& pcm, const std::filesystem::path& partial) {
  if (options.to == Target::silk) {
    return {{{conversion::audio_to_pcm_call(input, pcm), StepRole::read_audio},
             {encoder_call(options, pcm, partial), StepRole::encode_silk}},
            pcm};
  }
  // No rate counts as 24000, so the decoder's PCM is the output as it stands; a rate of 16000
  // needs the ffmpeg step.
  const bool pcm_as_decoded = options.to == Target::pcm && options.rate.value_or(codec_rate) == codec_rate;
  if (pcm_as_decoded) return {{{conversion::silk_to_pcm_call(input, partial), StepRole::decode_silk}}, partial};
  return {{{conversion::silk_to_pcm_call(input, pcm), StepRole::decode_silk},
           {with_output_options(conversion::pcm_to_audio_call(pcm, partial), ffmpeg_output_options(options)),
            StepRole::write_output}},
          pcm};
}

std::string_view failure_text(StepRole role, Target to) {
  switch (role) {
    case StepRole::decode_silk: return "the SILK decoder rejected it";
    case StepRole::read_audio: return "ffmpeg could not read it";
    case StepRole::encode_silk: return "the SILK encoder failed";
    // Only this role's text depends on the target, so it leaves for the second switch. tool_chain
    // gives no SILK target this role, so the default there speaks of PCM.
    case StepRole::write_output: break;
  }
  switch (to) {
    case Target::mp3: return "ffmpeg could not write the MP3";
    case Target::wav: return "ffmpeg could not write the WAV";
    case Target::ogg: return "ffmpeg could not write the Ogg Opus file";
    default: return "ffmpeg could not write the PCM";
  }
}

}  // namespace silk::convert
