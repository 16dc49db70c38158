// JSON binding of the conversion request: what binds, what is passed over,
// what fails, and how string bytes come out.
#include "conversion/conversion_request.hpp"

#include "code_paths.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace silk::conversion {
namespace {

// Binds JSON bodies to a ConversionRequest and checks what is accepted, what is refused and which
// bytes the strings end up with. Most tests are tables of BindCase that expect_cases sends through
// bind_body, which turns a failed bind into nullopt so that a partly filled record is not looked
// at. The fixtures are parameterised, so each test is written once and registered for both code
// paths. The second fixture serves the variant that can return the file string as a view into the
// body.
class BindCon : public unit_testing::BothCodePaths {};
RUN_ON_BOTH_CODE_PATHS(BindCon);
class BindConViewingFile : public unit_testing::BothCodePaths {};
RUN_ON_BOTH_CODE_PATHS(BindConViewingFile);

// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string kReplacement = "\xEF\xBF\xBD";

// The record can be given contents beforehand, which lets a test see what binding leaves
// untouched.
std::optional<ConversionRequest> bind_body(std::string_view body, ConversionRequest con = {}) {
  if (!bind_conversion_request(body, con)) return std::nullopt;
  return con;
}

struct BindCase {
  std::string body;
  // The two fields below are compared when this is true, and left out they mean that the field
  // stays empty.
  bool binds;
  std::string type = {};
  std::string file = {};
};

void expect_cases(const std::vector<BindCase>& cases) {
  for (const BindCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.body));
    const auto con = bind_body(c.body);
    // A mismatch leaves the function, so the remaining cases of the table are not run. Going on
    // would read an empty optional.
    ASSERT_EQ(con.has_value(), c.binds);
    if (!con) continue;
    EXPECT_EQ(con->type, c.type);
    EXPECT_EQ(con->file, c.file);
  }
}

TEST_P(BindCon, DocumentFraming) {
  // Blank, tab, carriage return and line feed may surround the document; a form feed or a byte
  // order mark may not. A top-level null is accepted and binds nothing, while other scalars and
  // arrays are refused.
  expect_cases({
      {"", false},
      {" \t\r\n", false},
      {"\xEF\xBB\xBF{}", false},
      {"{}", true},
      {" \t\r\n{}\r\n", true},
      {"{}\n", true},
      {"{} x", false},
      {"{}{}", false},
      {"{}\f", false},
      {"{", false},
      {"{\"type\":\"mp3\"", false},
      {"null", true},
      {" null\n", true},
      {"nul", false},
      {"nullx", false},
      {"Null", false},
      {"[]", false},
      {"[{\"type\":\"mp3\"}]", false},
      {"\"mp3\"", false},
      {"0", false},
      {"true", false},
      {"false", false},
  });
}

TEST_P(BindCon, BindsMembersWhateverTheirLetterCase) {
  expect_cases({
      {R"({"type":"mp3","file":"QUJD"})", true, "mp3", "QUJD"},
      {R"({ "file" : "QUJD" , "type" : "mp3" })", true, "mp3", "QUJD"},
      {R"({"TYPE":"a","FILE":"b"})", true, "a", "b"},
      {R"({"Type":"a","File":"b"})", true, "a", "b"},
      {R"({"tYpE":"a","fIlE":"b"})", true, "a", "b"},
      {R"({"\u0074ype":"a","fil\u0065":"b"})", true, "a", "b"},
      {R"({"\u0054\u0059\u0050\u0045":"a","\u0046\u0069\u004C\u0045":"b"})", true, "a", "b"},
      {R"({"type ":"a"," file":"b","typ":"c","files":"d","":"e"})", true},
      {R"({"t\u0000ype":"a","typ\u00e9":"b"})", true},
  });
}

TEST_P(BindCon, PassesOverOtherMembers) {
  // Names count at the top level only, so an inner "type" neither binds nor fails when it holds a
  // number. Numbers passed over are checked for their form, not their size, which lets the
  // 30-digit one through.
  expect_cases({
      {R"({"a":[1,{"b":[true,false,null,-0.5e+3,""]}],"type":"mp3","c":{"d":{"e":[]}}})", true, "mp3"},
      {R"({"x":{"type":"inner","file":"inner"}})", true},
      {R"({"x":[{"type":"inner"}],"file":"outer"})", true, "", "outer"},
      {R"({"x":{"type":1},"y":[{"file":{}}]})", true},
      {R"({"n":[0,-0,1.5,1e5,1E+5,-1.0e-5,123456789012345678901234567890]})", true},
  });
}

TEST_P(BindCon, RejectsOtherValueTypesForBindingMembers) {
  // A later string does not make up for an earlier value of the wrong type: the body with 1 and
  // then "mp3" is refused.
  expect_cases({
      {R"({"type":1})", false},
      {R"({"type":true})", false},
      {R"({"type":false})", false},
      {R"({"file":{}})", false},
      {R"({"file":[]})", false},
      {R"({"file":["QUJD"]})", false},
      {R"({"type":1,"type":"mp3"})", false},
      {R"({"type":"mp3","FILE":0})", false},
  });
}

TEST_P(BindCon, LastStringWinsAndNullKeepsTheField) {
  // A null is passed over without clearing, so "a" followed by null stays "a".
  expect_cases({
      {R"({"type":"a","TYPE":"b"})", true, "b"},
      {R"({"type":"a","type":null})", true, "a"},
      {R"({"type":null,"type":"b","Type":null})", true, "b"},
      {R"({"file":null})", true},
  });
  const ConversionRequest filled{"wav", "QUJD"};
  for (std::string_view body : {R"({"type":null,"file":null})", "null", "{}"}) {
    SCOPED_TRACE(body);
    const auto con = bind_body(body, filled);
    ASSERT_TRUE(con);
    EXPECT_EQ(con->type, "wav");
    EXPECT_EQ(con->file, "QUJD");
  }
}

TEST_P(BindCon, RejectsSyntaxErrorsAnywhere) {
  // The first two bodies have both fields complete before the error, so the rest of the document
  // has to be read before binding can succeed.
  expect_cases({
      {R"({"type":"mp3","file":"QUJD","x":[1,2,]})", false},
      {R"({"type":"mp3","file":"QUJD"}])", false},
      {R"({"type":"mp3",})", false},
      {R"({"type":"mp3" "file":""})", false},
      {R"({type:"mp3"})", false},
      {R"({'type':'mp3'})", false},
      {R"({"a" 1})", false},
      {R"({"a":})", false},
      {R"({,})", false},
      {R"({"a":[1 2]})", false},
      {R"({"a":[,]})", false},
      {R"({"a":tru})", false},
      {R"({"a":True})", false},
      {R"({"a":"x"]})", false},
      {R"({"a":[}})", false},
  });
}

TEST_P(BindCon, ValidatesNumbers) {
  // The number sits in a member that binds to nothing, which shows that passed-over values are
  // checked as well.
  for (std::string_view number : {"01", "1.", ".5", "-", "+1", "1e", "1e+", "0x1", "1.e5", "--1", "NaN"}) {
    SCOPED_TRACE(number);
    EXPECT_FALSE(bind_body(R"({"n":)" + std::string(number) + "}"));
  }
}

TEST_P(BindCon, UnescapesStrings) {
  // A surrogate pair becomes one character: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600. A half without its partner becomes one replacement and does not swallow what follows,
  // so in D800 D800 DC00 the second and third still pair up to U+10000.
  expect_cases({
      {R"({"type":"\"\\\/\b\f\n\r\t"})", true, "\"\\/\b\f\n\r\t"},
      {R"({"file":"line\nbreak"})", true, "", "line\nbreak"},
      {R"({"type":"\u00e9\u00C9\u20ac"})", true, "\xC3\xA9\xC3\x89\xE2\x82\xAC"},
      {R"({"type":"a\u0000b"})", true, std::string("a\0b", 3)},
      {R"({"type":"\uD83D\uDE00"})", true, "\xF0\x9F\x98\x80"},
      {R"({"type":"\udbff\udfff"})", true, "\xF4\x8F\xBF\xBF"},
      {R"({"type":"\uD800\u0041"})", true, kReplacement + "A"},
      {R"({"type":"\uD800\uD800\uDC00"})", true, kReplacement + "\xF0\x90\x80\x80"},
      {R"({"type":"\uDC00"})", true, kReplacement},
      {R"({"type":"\uDC00\uD800"})", true, kReplacement + kReplacement},
      {R"({"type":"\uDC00\uDC00"})", true, kReplacement + kReplacement},
      {R"({"type":"\uD800"})", true, kReplacement},
      {R"({"type":"\uD800x"})", true, kReplacement + "x"},
      {R"({"type":"\uD800\n"})", true, kReplacement + "\n"},
      {"{\"type\":\"\x7F\"}", true, "\x7F"},
  });
}

TEST_P(BindCon, ReplacesEachByteOutsideWellFormedUtf8) {
  struct Case {
    std::string raw;
    std::string bound;
  };
  const std::string r = kReplacement;
  // The replacement goes by byte and not by sequence: the cut-off E2 82 before A gives two of
  // them, and a four-byte form beyond the Unicode range gives four.
  const Case cases[] = {
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xE2\x82" "A", r + r + "A"},        // truncated, then ASCII
      {"\xF0\x9F\x98", r + r + r},          // truncated at the end of the string
      {"\xE2\x82\\n", r + r + "\n"},        // truncated by an escape
      {"\xC0\xAF", r + r},                  // overlong
      {"\xE0\x80\x80", r + r + r},          // overlong
      {"\xF0\x8F\xBF\xBF", r + r + r + r},  // overlong
      {"\xED\xA0\x80", r + r + r},          // encoded surrogate
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},     // just below the surrogates
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"\x80", r},
      {"\xBF\x80" "a", r + r + "a"},
      {"\xF5\x80\x80\x80", r + r + r + r},
      {"\xFF\xFE", r + r},
      {"a\xC3\xA9\xC3" "b", "a\xC3\xA9" + r + "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.raw));
    // The raw bytes go into the JSON text as they are, so the backslash and n of one case are read
    // as an escape.
    const auto con = bind_body("{\"file\":\"" + c.raw + "\"}");
    ASSERT_TRUE(con);
    EXPECT_EQ(con->file, c.bound);
  }
}

TEST_P(BindCon, RejectsMalformedStrings) {
  // These are, in turn, unescaped control bytes, unknown escapes, incomplete hex digits and
  // strings that never close. In the last but one the final quote is itself escaped, so the string
  // is still open.
  const std::string values[] = {"\"a\nb\"", "\"a\tb\"", "\"\x1F\"", "\"\\x\"", "\"\\'\"", "\"\\U0041\"",
                                "\"\\u12G4\"", "\"\\u123\"", "\"abc", "\"abc\\\"", "\"\\"};
  for (const std::string& value : values) {
    SCOPED_TRACE(testing::PrintToString(value));
    // The same text is tried as a bound value, as a passed-over value and as a member name, since
    // each must be checked with equal strictness.
    EXPECT_FALSE(bind_body(R"({"file":)" + value + "}"));
    EXPECT_FALSE(bind_body(R"({"other":)" + value + "}"));
    EXPECT_FALSE(bind_body(std::string(1, '{').append(value).append(":null}")));
  }
}

// The string scanners read eight or sixty-four bytes at a time; whatever
// needs attention must be found at every position within and across those
// blocks, in bound values and in everything passed over alike.
TEST_P(BindCon, FindsSpecialBytesAtEveryPosition) {
  // More than two blocks of 64 bytes, so the loop covers every offset inside a block and crosses
  // the block borders at 64 and 128.
  constexpr std::size_t kSpan = 140;
  for (std::size_t at = 0; at < kSpan; ++at) {
    SCOPED_TRACE(at);
    const std::string before(at, 'A');
    const std::string after(kSpan - at, 'B');
    // The filler always adds up to 140 bytes, so moving the special byte leaves the length of the
    // rest unchanged.
    auto file_of = [&](const std::string& middle) { return bind_body("{\"file\":\"" + before + middle + after + "\"}"); };
    const auto escaped = file_of("\\n");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->file, before + "\n" + after);
    // E9 opens a three-byte sequence, but a B follows it. One replacement is expected, and the B
    // must survive.
    const auto invalid = file_of("\xE9");
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->file, before + kReplacement + after);
    EXPECT_FALSE(file_of("\n"));
    EXPECT_FALSE(file_of(std::string(1, '\0')));
    EXPECT_FALSE(file_of(std::string(1, '\x1F')));
    // Here the closing quote is the byte to be found; at position 0 the string is empty.
    const auto quoted = bind_body("{\"file\":\"" + before + "\"}");
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->file, before);

    // In a passed-over string a stray byte such as E9 is harmless because nothing is bound from
    // it, but control bytes and unknown escapes still refuse the body.
    auto other_of = [&](const std::string& middle) {
      return bind_body("{\"x\":\"" + before + middle + after + "\",\"type\":\"mp3\"}");
    };
    EXPECT_TRUE(other_of("\\\""));
    EXPECT_TRUE(other_of("\xE9"));
    EXPECT_TRUE(other_of("\x7F"));
    EXPECT_FALSE(other_of("\n"));
    EXPECT_FALSE(other_of(std::string(1, '\x01')));
    EXPECT_FALSE(other_of("\\x"));
  }
}

// The usual "file", base64 text, is handed on as a view of the body; any
// other string is unescaped into the record first. Last string still wins.
TEST_P(BindConViewingFile, ViewsPlainTextInTheBodyAndDecodesTheRest) {
  struct Case {
    std::string body;
    std::string file;
    bool viewed;
  };
  // Well-formed text beyond ASCII is not viewed either, even though its bytes would be the same.
  // When the member comes twice, the last string also decides whether the result is a view, and a
  // null after it changes nothing.
  const std::vector<Case> cases = {
      {R"({"type":"mp3","file":"QUJD+/=="})", "QUJD+/==", true},
      {R"({"file":"QU\nJD"})", "QU\nJD", false},
      {"{\"file\":\"caf\xC3\xA9\"}", "caf\xC3\xA9", false},
      {R"({"file":"\u0041","FILE":"plain"})", "plain", true},
      {R"({"file":"plain","File":"\u0041"})", "A", false},
      {R"({"file":"plain","file":null})", "plain", true},
      {R"({"file":""})", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ConversionRequest con;
    const std::optional<std::string_view> file = bind_conversion_request_viewing_file(c.body, con);
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, c.file);
    // The empty string has to point into the body too, so the test looks at addresses and not just
    // at the text.
    const bool in_body = file->data() >= c.body.data() && file->data() + file->size() <= c.body.data() + c.body.size();
    EXPECT_EQ(in_body, c.viewed);
    if (!c.viewed) {
      // Here the result refers to the record's own string, so it is good only while con lives and
      // its file is left alone; a viewed result depends on the body in the same way.
      EXPECT_EQ(file->data(), con.file.data());
    }
  }

  // Without a file string in the body the result falls back to what the record already holds. The
  // record is shared by the three rounds, so each of them must also leave it unchanged.
  ConversionRequest kept;
  kept.file = "earlier";
  for (const std::string body : {"null", R"({"type":"mp3"})", R"({"file":null})"}) {
    SCOPED_TRACE(body);
    const std::optional<std::string_view> file = bind_conversion_request_viewing_file(body, kept);
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, "earlier");
  }
  // The file string is complete before the stray x, yet no view may be handed out for a body that
  // fails later.
  ConversionRequest unbound;
  EXPECT_FALSE(bind_conversion_request_viewing_file(R"({"file":"QUJD"} x)", unbound));
}

// Depth counts every open object and array, the top-level object included.
TEST_P(BindCon, AllowsNestingUpTo10000) {
  // The outer object is the first level, so depth - 1 arrays bring the total to depth.
  auto nested = [](std::size_t depth) {
    return R"({"type":"mp3","x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  const auto deepest = bind_body(nested(10000));
  ASSERT_TRUE(deepest);
  EXPECT_EQ(deepest->type, "mp3");
  EXPECT_FALSE(bind_body(nested(10001)));

  std::string objects = "{";
  // The loop starts at 1 because the opening brace is already there: 1 + 9999 objects make 10000,
  // matching the closing braces added next.
  for (int i = 1; i < 10000; ++i) objects += R"("a":{)";
  objects += std::string(10000, '}');
  EXPECT_TRUE(bind_body(objects));
  EXPECT_FALSE(bind_body(std::string(1, '{') + R"("a":)" + std::string(10000, '[')));  // unclosed
  // A million open arrays have to end in a refusal; going one call deeper for each of them without
  // a bound could exhaust the stack.
  EXPECT_FALSE(bind_body(R"({"a":)" + std::string(1'000'000, '[')));
}

TEST_P(BindCon, BindsLargeFileVerbatim) {
  std::string file(1 << 20, '\0');
  const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The alphabet has 64 characters and 7919 leaves 47 modulo 64, so offset j of block k holds
  // character (47 * j + k) % 64. Neighbouring 64-byte blocks therefore differ at every offset, and
  // one that is skipped or copied twice shows up.
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = alphabet[(i * 7919 + i / 64) % alphabet.size()];
  const auto con = bind_body(R"({"type":"silk","file":")" + file + "\"}\n");
  ASSERT_TRUE(con);
  // Binding does not judge the type word: "silk" is bound here although the conversion routes
  // refuse it.
  EXPECT_EQ(con->type, "silk");
  EXPECT_EQ(con->file, file);
}

}  // namespace
}  // namespace silk::conversion
