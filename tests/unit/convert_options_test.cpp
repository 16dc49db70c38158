/*
 * Checks how a request's query string becomes conversion options, and how a name sent by a client
 * becomes a file name fit for a response header. Both tests run a table through one function: the
 * first looks only at whether options or a refusal came back, the second compares the resulting
 * name in full.
 */
#include "conversion/convert_options.hpp"

#include <gtest/gtest.h>

namespace silk::conversion {
namespace {

// Each option's range, at its edges: taken just inside, refused just outside.
TEST(ConvertOptions, EachOptionIsTakenInItsRangeAndRefusedOutside) {
  const struct {
    std::string query;
    bool taken;
  } cases[] = {
      {"to=mp3", true},
      {"", false},
      {"to=MP3", false},
      {"to=mp3&rate=8000", true},
      {"to=mp3&rate=48000", true},
      {"to=mp3&rate=7999", false},
      {"to=mp3&rate=48001", false},
      {"to=mp3&rate=16k", false},
      {"to=silk&rate=12000", true},
      {"to=silk&rate=22050", false},
      {"to=ogg&rate=48000", true},
      {"to=ogg&rate=44100", false},
      {"to=mp3&bitrate=8000", true},
      {"to=mp3&bitrate=320001", false},
      {"to=silk&bitrate=5000", true},
      {"to=silk&bitrate=4999", false},
      {"to=wav&bitrate=64000", false},
      {"to=pcm&bitrate=64000", false},
      {"to=silk&silk=sdk", true},
      {"to=silk&silk=wechat", false},
      {"to=wav&silk=sdk", false},
      {"to=mp3&max_ms=1", true},
      {"to=mp3&max_ms=0", false},
      {"to=mp3&max_ms=-5", false},
      {"to=mp3&name=x", true},
      {"to=mp3&speed=2", false},
      {"to=mp3&rate=%zz", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // Only acceptance is looked at, so the table can mix ranges with unknown names, wrong case and
    // broken percent escapes without spelling out each refusal.
    const auto options = convert_options(c.query);
    EXPECT_EQ(std::holds_alternative<ConvertOptions>(options), c.taken);
  }
}

// The directory part goes, with either kind of slash, then the extension and leading dots. Quotes,
// semicolons, colons and line breaks each become an underscore, so `say "hi";.mp3` gives `say
// _hi__`. At most 100 characters are kept, and a name with nothing left becomes "audio".
TEST(ConvertOptions, ANameIsMadeSafeForContentDisposition) {
  const struct {
    std::string sent, safe;
  } cases[] = {
      {"voice.silk", "voice"},
      {"../../etc/passwd", "passwd"},
      {"C:\\\\Users\\\\me\\\\note.m4a", "note"},
      {"say \"hi\";.mp3", "say _hi__"},
      {"...", "audio"},
      {".hidden", "hidden"},
      {"", "audio"},
      {"a\r\nSet-Cookie: x", "a__Set-Cookie_ x"},
      {std::string(300, 'a') + ".mp3", std::string(100, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    EXPECT_EQ(safe_file_name(c.sent), c.safe);
  }
}

}  // namespace
}  // namespace silk::conversion
