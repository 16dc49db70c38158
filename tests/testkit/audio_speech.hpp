// Speech clips made at test time with espeak-ng and ffmpeg, each made once and
// then shared by every test process through a cache folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace silk::testing {

struct Utterance {
  std::string voice;  // an espeak-ng voice: "en", "de", "fr", "cmn", ...
  std::string text;   // spoken again and again until the clip is full
};

struct SpeechClip {
  std::string name;                 // readable part of the cached file's name
  std::vector<Utterance> channels;  // one, or two for a stereo file with other speech on each side
  double seconds = 1.0;             // the clip is cut to exactly this
  int sample_rate = 16000;
  std::string container = "wav";    // "wav" or "mp3"
};

// The clip's file; nothing when espeak-ng or ffmpeg fails (the failure is
// recorded). A clip is made on first use and kept in the temporary directory;
// concurrent makers each write their own copy and rename it into place.
std::optional<std::filesystem::path> speech_file(const SpeechClip& clip,
                                                 const std::filesystem::path& ffmpeg);

}  // namespace silk::testing
