// Real speech through the real service, decoder, encoder and ffmpeg: the
// replies are judged by how they sound (length and correlation), not only by
// their status.
#include "real_audio_fixture.hpp"

#include "testkit/silk_layout.hpp"

#include <fmt/format.h>

#include <cctype>
#include <iostream>

namespace silk::testing {
namespace {

// Speech made here, so that the suite needs no sample files. Short clips keep
// the suite quick; one long clip shows a long upload comes through whole.
const SpeechClip english_1s_8k{"en-1s-8000hz", {{"en", "Hello, how are you today?"}}, 1.0, 8000, "wav"};
const SpeechClip german_3s_16k{
    "de-3s-16000hz", {{"de", "Guten Morgen, heute scheint die Sonne über der ganzen Stadt."}}, 3.0, 16000, "wav"};
const SpeechClip chinese_2s_16k{"cmn-2s-16000hz", {{"cmn", "今天天气很好，我们去公园散步吧。"}}, 2.5, 16000, "wav"};
const SpeechClip french_chinese_stereo_5s{"fr-cmn-5s-44100hz-2ch",
                                          {{"fr", "Bonjour à tous, nous allons parler de musique et de cinéma."},
                                           {"cmn", "我们明天早上八点在火车站见面，请不要迟到。"}},
                                          5.0,
                                          44100,
                                          "wav"};
const SpeechClip english_german_stereo_4s{"en-de-4s-44100hz-2ch",
                                          {{"en", "The train to the coast leaves at seven in the evening."},
                                           {"de", "Wir treffen uns morgen früh vor dem alten Rathaus."}},
                                          4.0,
                                          44100,
                                          "mp3"};
const SpeechClip french_6s_22k{
    "fr-6s-22050hz", {{"fr", "Le petit chat dort sur le canapé pendant que la pluie tombe dehors."}}, 6.0, 22050,
    "mp3"};
const SpeechClip chinese_60s_mp3{
    "cmn-60s-16000hz",
    {{"cmn",
      "春天来了，公园里的花都开了。孩子们在草地上放风筝，老人们在树下下棋聊天。"
      "我们沿着湖边慢慢地走，看见水里有很多小鱼在游来游去。中午我们在附近的饭馆吃了面条，"
      "下午又去博物馆参观了古代的书画和瓷器。"}},
    60.0,
    16000,
    "mp3"};
const std::string thirty_second_text =
    "Speech codecs squeeze the human voice into a few kilobits per second. They model the throat and "
    "the mouth as a filter, send what excites it, and let the far end rebuild a sound that carries the "
    "words, the speaker and the mood, while music and noise are sacrificed.";
const SpeechClip english_30s_wav{"en-30s-44100hz", {{"en", thirty_second_text}}, 30.0, 44100, "wav"};
const SpeechClip english_30s_mp3{"en-30s-44100hz", {{"en", thirty_second_text}}, 30.0, 44100, "mp3"};

// The encoder pads the last frame with silence up to 20 ms.
constexpr long silk_frame = pcm_rate / 50;
// Voice-message clients refuse SILK files above this, container included.
constexpr int silk_bit_rate_limit = 25000;

bool looks_like(const std::string& file, const std::string& type) {
  if (type == "wav") return file.size() >= 12 && file.starts_with("RIFF") && file.substr(8, 4) == "WAVE";
  // ffmpeg puts an ID3v2 tag first; without it the file starts with a frame sync.
  return file.starts_with("ID3") ||
         (file.size() > 1 && static_cast<unsigned char>(file[0]) == 0xff &&
          (static_cast<unsigned char>(file[1]) & 0xe0) == 0xe0);
}

std::string describe(const Alignment& alignment) {
  return fmt::format("correlation {:.4f} at lag {}", alignment.correlation, alignment.lag);
}

class RealAudio : public RealAudioTest {
 protected:
  std::vector<AudioInput> clips(const std::vector<SpeechClip>& recipes) {
    std::vector<AudioInput> inputs;
    for (const SpeechClip& recipe : recipes) {
      if (const std::optional<std::filesystem::path> file = clip(recipe)) {
        inputs.push_back({file->filename().string(), *file});
      }
    }
    return inputs;
  }

  // SILK files of both container variants, made by our encoder from speech.
  std::vector<AudioInput> generated_silk() {
    std::vector<AudioInput> inputs;
    for (const auto& [recipe, tencent] : {std::pair{chinese_2s_16k, true}, std::pair{german_3s_16k, false},
                                         std::pair{english_1s_8k, true}}) {
      if (std::optional<AudioInput> input = silk_of(recipe, tencent)) inputs.push_back(*input);
    }
    return inputs;
  }

  static std::vector<AudioInput> shared_silk() {
    std::vector<AudioInput> inputs = shared_samples("generated", {".silk"});
    for (AudioInput& input : shared_samples("silk", {".amr", ".silk", ".bit"})) inputs.push_back(input);
    return inputs;
  }

  // /silkto pcm hands back exactly what the decoder writes.
  void expect_silk_to_pcm(const AudioInput& input) {
    SCOPED_TRACE(input.name);
    const std::optional<std::string> expected = bench_->decoder_output(input.file);
    const std::optional<std::string> reply = convert("/silkto", "pcm", input.file);
    if (!expected || !reply) return;
    EXPECT_FALSE(expected->empty());
    EXPECT_EQ(reply->size(), expected->size());
    EXPECT_TRUE(*reply == *expected) << "the reply differs from the decoder's own output";
  }

  // /silkto mp3|wav sounds like the decoder's PCM and lasts as long.
  void expect_silk_to_audio(const std::string& type, const AudioInput& input) {
    SCOPED_TRACE(input.name + " to " + type);
    if (const std::optional<Pcm> decoded = bench_->decode_silk(input.file)) {
      expect_converted_to_sound_like(type, input, *decoded);
    }
  }

  // /silkto mp3|wav of `input` sounds like `expected` and lasts as long.
  void expect_converted_to_sound_like(const std::string& type, const AudioInput& input, const Pcm& expected) {
    const std::optional<std::string> reply = convert("/silkto", type, input.file);
    if (!reply) return;
    EXPECT_TRUE(looks_like(*reply, type)) << "the reply is not " << type;
    const std::optional<Pcm> back = bench_->mono_24k(bench_->keep(*reply, "." + type));
    if (!back) return;
    EXPECT_NEAR(seconds_of(*back), seconds_of(expected), seconds_of(length_slack));
    const Alignment alignment = best_alignment(expected, *back, max_lag);
    EXPECT_GE(alignment.correlation, 0.95) << describe(alignment);
  }

  // /tosilk keeps the speech as well as our own encoder and decoder do when
  // run directly on the same PCM. The PCM the service encoded and the decoded
  // reply, for further checks.
  std::optional<std::pair<Pcm, Pcm>> expect_to_silk(const std::string& type, const AudioInput& input) {
    SCOPED_TRACE(input.name + " to silk");
    const std::optional<Pcm> source = bench_->mono_24k(input.file);
    const std::optional<std::string> reply = convert("/tosilk", type, input.file);
    if (!source || !reply) return std::nullopt;
    EXPECT_TRUE(reply->starts_with("\x02#!SILK_V3")) << "starts with " << reply->substr(0, 10);
    const double bit_rate = static_cast<double>(reply->size()) * 8.0 / seconds_of(*source);
    EXPECT_LT(bit_rate, silk_bit_rate_limit);

    const std::optional<Pcm> decoded = bench_->decode_silk(bench_->keep(*reply, ".silk"));
    if (!decoded) return std::nullopt;
    // The encoder fills the last frame up to 20 ms with silence, so the
    // decode may run up to one frame past the input.
    const long source_length = static_cast<long>(source->size());
    const long decoded_length = static_cast<long>(decoded->size());
    EXPECT_GE(decoded_length, source_length - length_slack);
    EXPECT_LE(decoded_length, source_length + length_slack + silk_frame);

    const Alignment got = best_alignment(*source, *decoded, max_lag);
    const std::optional<Alignment> reference = direct_round_trip(*source);
    if (reference) {
      EXPECT_GE(got.correlation, 0.97 * reference->correlation)
          << describe(got) << "; directly: " << describe(*reference);
    }
    return std::pair{*source, *decoded};
  }

  // How alike `pcm` stays through ./encoder and ./decoder run directly.
  std::optional<Alignment> direct_round_trip(const Pcm& pcm) {
    const std::optional<std::string> silk = bench_->encode_silk(pcm);
    if (!silk) return std::nullopt;
    const std::optional<Pcm> decoded = bench_->decode_silk(bench_->keep(*silk, ".silk"));
    if (!decoded) return std::nullopt;
    return best_alignment(pcm, *decoded, max_lag);
  }

  // A stereo upload becomes the mix of both sides, not one of them.
  void expect_mixed_down(const std::string& type, const AudioInput& input) {
    SCOPED_TRACE(input.name + " mixed down");
    const std::optional<std::pair<Pcm, Pcm>> converted = expect_to_silk(type, input);
    const std::optional<std::vector<Pcm>> sides = bench_->stereo_sides_24k(input.file);
    if (!converted || !sides) return;
    const auto& [mix, decoded] = *converted;
    const Alignment with_mix = best_alignment(mix, decoded, max_lag);
    for (std::size_t channel = 0; channel < sides->size(); ++channel) {
      const Alignment with_side = best_alignment((*sides)[channel], decoded, max_lag);
      EXPECT_LT(with_side.correlation, with_mix.correlation - 0.1)
          << "channel " << channel << ": " << describe(with_side) << "; mix: " << describe(with_mix);
    }
  }

  // silk → wav → silk decodes to the same length and still sounds alike.
  void expect_wav_round_trip(const AudioInput& input) {
    SCOPED_TRACE(input.name + " to wav and back");
    const std::optional<Pcm> original = bench_->decode_silk(input.file);
    const std::optional<std::string> wav = convert("/silkto", "wav", input.file);
    if (!original || !wav) return;
    const std::optional<std::string> silk = convert("/tosilk", "wav", bench_->keep(*wav, ".wav"));
    if (!silk) return;
    const std::optional<Pcm> again = bench_->decode_silk(bench_->keep(*silk, ".silk"));
    if (!again) return;
    const long original_length = static_cast<long>(original->size());  // a whole number of frames
    EXPECT_GE(static_cast<long>(again->size()), original_length - length_slack);
    EXPECT_LE(static_cast<long>(again->size()), original_length + length_slack + silk_frame);
    const Alignment got = best_alignment(*original, *again, max_lag);
    if (const std::optional<Alignment> reference = direct_round_trip(*original)) {
      EXPECT_GE(got.correlation, 0.97 * reference->correlation)
          << describe(got) << "; directly: " << describe(*reference);
    }
  }
};

#define SKIP_WITHOUT_SHARED_SAMPLES() \
  if (!have_shared_samples()) GTEST_SKIP() << SHARED_SAMPLES_DIR " does not exist"

TEST_F(RealAudio, SilkToPcmIsExactlyTheDecodersOutput) {
  for (const AudioInput& input : generated_silk()) expect_silk_to_pcm(input);
}

TEST_F(RealAudio, SharedSilkSamplesToPcmAreExactlyTheDecodersOutput) {
  SKIP_WITHOUT_SHARED_SAMPLES();
  for (const AudioInput& input : shared_silk()) expect_silk_to_pcm(input);
}

TEST_F(RealAudio, SilkToMp3AndWavSoundLikeTheDecodersOutput) {
  for (const AudioInput& input : generated_silk()) {
    expect_silk_to_audio("mp3", input);
    expect_silk_to_audio("wav", input);
  }
}

TEST_F(RealAudio, SharedSilkSamplesToMp3SoundLikeTheDecodersOutput) {
  SKIP_WITHOUT_SHARED_SAMPLES();
  for (const AudioInput& input : shared_silk()) expect_silk_to_audio("mp3", input);
}

TEST_F(RealAudio, SharedSilkSamplesToWavSoundLikeTheDecodersOutput) {
  SKIP_WITHOUT_SHARED_SAMPLES();
  for (const AudioInput& input : shared_silk()) expect_silk_to_audio("wav", input);
}

// Files one byte short, as downloads and some chat clients leave them: that
// cuts the last payload of a file without end marker, and the end marker of
// one with it. The whole packets before the cut are converted: the MP3 lasts
// as long as they do in the decode of the intact file, and the PCM is
// exactly that decode's start.
TEST_F(RealAudio, SharedSilkSamplesOneByteShortConvertToMp3OfTheirWholePackets) {
  SKIP_WITHOUT_SHARED_SAMPLES();
  for (const AudioInput& intact : shared_silk()) {
    SCOPED_TRACE(intact.name + " one byte short");
    const std::string file = read_file(intact.file);
    const std::optional<SilkLayout> layout = silk_layout(file);
    const std::optional<Pcm> decoded = bench_->decode_silk(intact.file);
    ASSERT_TRUE(layout && decoded);
    const std::size_t packets = layout->packet_starts.size();
    ASSERT_EQ(decoded->size() % packets, 0u) << "packets of different lengths";
    const std::size_t cut = file.size() - 1;
    const std::size_t whole_packets = layout->end <= cut ? packets : packets - 1;
    const Pcm expected(decoded->begin(),
                       decoded->begin() + static_cast<long>(decoded->size() / packets * whole_packets));
    const AudioInput cut_input{intact.name + " cut", bench_->keep(file.substr(0, cut), ".silk")};

    expect_converted_to_sound_like("mp3", cut_input, expected);
    if (const std::optional<std::string> pcm = convert("/silkto", "pcm", cut_input.file)) {
      EXPECT_TRUE(pcm_from_bytes(*pcm) == expected) << "not the intact decode up to the cut";
    }
  }
}

// Stereo uploads are in the mix-down tests below, which check them fully too.
TEST_F(RealAudio, WavToSilkKeepsTheSpeechAtEveryRate) {
  for (const AudioInput& input : clips({english_1s_8k, german_3s_16k, chinese_2s_16k})) {
    expect_to_silk("wav", input);
  }
}

TEST_F(RealAudio, Mp3ToSilkKeepsTheSpeechShortAndLong) {
  for (const AudioInput& input : clips({french_6s_22k, chinese_60s_mp3})) expect_to_silk("mp3", input);
}

TEST_F(RealAudio, SharedMonoSamplesToSilkKeepTheSpeech) {
  SKIP_WITHOUT_SHARED_SAMPLES();
  for (const AudioInput& input : shared_samples("generated", {"1ch.wav"})) expect_to_silk("wav", input);
  for (const AudioInput& input : shared_samples("generated", {"1ch.mp3"})) expect_to_silk("mp3", input);
}

TEST_F(RealAudio, StereoWithOtherSpeechOnEachSideIsMixedDown) {
  for (const AudioInput& input : clips({french_chinese_stereo_5s})) expect_mixed_down("wav", input);
  for (const AudioInput& input : clips({english_german_stereo_4s})) expect_mixed_down("mp3", input);
}

TEST_F(RealAudio, SharedStereoSamplesAreMixedDown) {
  SKIP_WITHOUT_SHARED_SAMPLES();
  for (const AudioInput& input : shared_samples("generated", {"2ch.wav"})) expect_mixed_down("wav", input);
  for (const AudioInput& input : shared_samples("generated", {"2ch.mp3"})) expect_mixed_down("mp3", input);
}

TEST_F(RealAudio, SilkToWavAndBackKeepsTheLength) {
  std::vector<AudioInput> inputs = generated_silk();
  if (have_shared_samples()) {
    for (const AudioInput& input : shared_samples("silk", {"youthlin-hao.amr", ".bit"})) inputs.push_back(input);
  }
  for (const AudioInput& input : inputs) expect_wav_round_trip(input);
}

// Not a speed check: the figures are printed (and kept as test properties)
// for whoever compares the service with its tools.
TEST_F(RealAudio, ThirtySecondClipTimings) {
  const std::optional<std::filesystem::path> wav = clip(english_30s_wav);
  const std::optional<std::filesystem::path> mp3 = clip(english_30s_mp3);
  if (!wav || !mp3) return;
  std::vector<std::pair<std::string, double>> timings;
  const auto tool = [&](const std::string& what, const std::vector<std::string>& argv) {
    const ProgramRun run = run_program(argv);
    EXPECT_TRUE(run.ok()) << what << ": " << run.output;
    timings.emplace_back(what, run.took.count());
  };
  const auto route = [&](const std::string& route_name, const std::string& type, const std::filesystem::path& file) {
    EXPECT_TRUE(convert(route_name, type, file).has_value());
    timings.emplace_back(route_name + " " + type, last_reply_time_.count());
  };

  // The tools alone, with the arguments the service gives them.
  const std::string ffmpeg = served_ffmpeg_.string();
  const std::string pcm = bench_->fresh_path(".pcm").string();
  const std::string silk = bench_->fresh_path(".silk").string();
  const std::string decoded = bench_->fresh_path(".pcm").string();
  tool("ffmpeg wav to pcm", {ffmpeg, "-i", wav->string(), "-ac", "1", "-ar", "24000", "-f", "s16le", "-flush_packets", "1", pcm});
  tool("ffmpeg mp3 to pcm", {ffmpeg, "-i", mp3->string(), "-ac", "1", "-ar", "24000", "-f", "s16le",
                             "-flush_packets", "1", bench_->fresh_path(".pcm").string()});
  tool("encoder pcm to silk", {SILKBRIDGE_ENCODER, pcm, silk, "-tencent"});
  tool("decoder silk to pcm", {SILKBRIDGE_DECODER, silk, decoded});
  tool("ffmpeg pcm to mp3", {ffmpeg, "-xerror", "-f", "s16le", "-ar", "24000", "-i", decoded, "-ac", "1",
                             bench_->fresh_path(".mp3").string()});
  tool("ffmpeg pcm to wav", {ffmpeg, "-xerror", "-f", "s16le", "-ar", "24000", "-i", decoded, "-ac", "1",
                             bench_->fresh_path(".wav").string()});

  route("/silkto", "pcm", silk);
  route("/silkto", "mp3", silk);
  route("/silkto", "wav", silk);
  route("/tosilk", "wav", *wav);
  route("/tosilk", "mp3", *mp3);

  std::cout << "30 s of speech (" << wav->filename().string() << ", " << mp3->filename().string() << "):\n";
  for (const auto& [what, seconds] : timings) {
    std::cout << fmt::format("  {:<22} {:6.3f} s\n", what, seconds);
    std::string key = "seconds";
    for (const char c : what) key += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    RecordProperty(key, fmt::format("{:.3f}", seconds));
  }
}

}  // namespace
}  // namespace silk::testing
