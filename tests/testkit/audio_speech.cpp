// espeak-ng speech turned by ffmpeg into WAV or MP3 files of a set length.
#include "testkit/audio_speech.hpp"

#include "testkit/audio.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fmt/format.h>
#include <unistd.h>

namespace silk::testing {
namespace {

namespace fs = std::filesystem;

constexpr int espeak_rate = 22050;  // espeak-ng writes 16-bit mono at this rate
// Taken off the file size to leave only the sample bytes when speak works out a length.
constexpr std::uintmax_t wav_header_bytes = 44;

// The 64-bit FNV-1a hash. It depends on the bytes alone, so separate test processes get the same
// cache name for the same recipe, which std::hash doesn't promise.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Changes to how clips are made must change this, so old cached files go unused.
std::string recipe_of(const SpeechClip& clip) {
  // Lists what shapes the sound. A field added to SpeechClip that affects the audio must be added
  // here as well, or clips that differ in it would share one cached file. The clip's name is left
  // out since speech_file puts it in the file name itself.
  std::string recipe = fmt::format("v2|{}|{}|{}|{}", clip.seconds, clip.sample_rate, clip.container,
                                   clip.channels.size());
  for (const Utterance& utterance : clip.channels) recipe += "|" + utterance.voice + "|" + utterance.text;
  return recipe;
}

// The user id in the name gives each user a separate folder. An error here is dropped because the
// mkdtemp in speech_file then fails and records it.
fs::path cache_folder() {
  const fs::path folder = fs::temp_directory_path() / fmt::format("silkbridge-speech-{}", ::getuid());
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  return folder;
}

// Returns false each time, so callers can report and fail in one return statement.
bool report_failure(const std::vector<std::string>& argv, const ProgramRun& run) {
  std::string line;
  for (const std::string& word : argv) line += word + " ";
  ADD_FAILURE() << line << "failed (" << run.status << "): " << run.output;
  return false;
}

// Speaks the text, repeated as often as needed to last `seconds`.
bool speak(const fs::path& espeak, const Utterance& utterance, double seconds, const fs::path& wav) {
  std::string text = utterance.text;
  for (int round = 0; round < 8; ++round) {
    const std::vector<std::string> argv = {espeak.string(), "-v", utterance.voice, "-w", wav.string(), text};
    const ProgramRun run = run_program(argv);
    if (!run.ok()) return report_failure(argv, run);
    // Two bytes per sample: a file of 88244 bytes holds 88200 bytes of sound, or 44100 samples,
    // which is 2 seconds.
    const double spoken = static_cast<double>(fs::file_size(wav) - wav_header_bytes) / 2.0 / espeak_rate;
    if (spoken >= seconds) return true;
    // Doubles the text, so the eight rounds speak 1, 2, 4 and up to 128 copies. Each round writes
    // the whole file anew.
    text += " " + text;
  }
  return true;  // shorter speech is padded with silence
}

// apad adds silence without end, so short speech still fills the clip, and -t is what makes the
// output stop. With two voices, amerge makes the first the left channel and the second the right.
std::vector<std::string> mixing_command(const SpeechClip& clip, const fs::path& ffmpeg,
                                        const std::vector<fs::path>& voices, const fs::path& out) {
  std::vector<std::string> argv = {ffmpeg.string(), "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  for (const fs::path& voice : voices) argv.insert(argv.end(), {"-i", voice.string()});
  const std::string graph = voices.size() == 1
                                ? "[0:a]apad[out]"
                                : "[0:a]apad[left];[1:a]apad[right];[left][right]amerge=inputs=2[out]";
  argv.insert(argv.end(), {"-filter_complex", graph, "-map", "[out]", "-t", fmt::format("{}", clip.seconds),
                           "-ar", std::to_string(clip.sample_rate), "-map_metadata", "-1"});
  if (clip.container == "mp3") {
    argv.insert(argv.end(), {"-c:a", "libmp3lame", "-b:a", "64k"});
  } else {
    argv.insert(argv.end(), {"-c:a", "pcm_s16le"});
  }
  argv.push_back(out.string());
  return argv;
}

bool make_clip(const SpeechClip& clip, const fs::path& ffmpeg, const fs::path& staging, const fs::path& out) {
  const std::optional<fs::path> espeak = find_program("espeak-ng");
  if (!espeak) {
    ADD_FAILURE() << "espeak-ng is not installed";
    return false;
  }
  std::vector<fs::path> voices;
  for (const Utterance& utterance : clip.channels) {
    // The size is read before the new path is added, so the files are voice0.wav, voice1.wav, in
    // the order of the channels.
    voices.push_back(staging / fmt::format("voice{}.wav", voices.size()));
    if (!speak(*espeak, utterance, clip.seconds, voices.back())) return false;
  }
  const std::vector<std::string> argv = mixing_command(clip, ffmpeg, voices, out);
  const ProgramRun run = run_program(argv);
  return run.ok() || report_failure(argv, run);
}

}  // namespace

// A cached clip is returned at once, without running either tool. Otherwise the clip is made in a
// private staging folder and renamed into place, so other processes see either no file or a
// finished one. If two make the same clip, the later rename replaces the earlier file.
std::optional<fs::path> speech_file(const SpeechClip& clip, const fs::path& ffmpeg) {
  const fs::path folder = cache_folder();
  const fs::path cached =
      folder / fmt::format("{}-{:016x}.{}", clip.name, fnv1a(recipe_of(clip)), clip.container);
  if (fs::exists(cached)) return cached;

  // mkdtemp replaces the X's in this string with a unique ending. Staging lies inside the cache
  // folder so that the rename stays on one filesystem.
  std::string pattern = (folder / "making-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a folder in " << folder;
    return std::nullopt;
  }
  const fs::path staging = pattern;
  const fs::path made = staging / ("clip." + clip.container);
  std::optional<fs::path> result;
  std::error_code error;
  if (make_clip(clip, ffmpeg, staging, made)) {
    fs::rename(made, cached, error);
    if (!error) result = cached;
    else ADD_FAILURE() << "cannot move the clip into " << cached << ": " << error.message();
  }
  // Runs after success and failure alike. Its own error isn't looked at, as the result is already
  // settled.
  fs::remove_all(staging, error);
  return result;
}

}  // namespace silk::testing
