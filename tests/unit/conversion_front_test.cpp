// The front of both conversion routes: credit line, binding, base64 and the
// type word, each ending the request with its message.
#include "conversion/conversion_front.hpp"

#include "conversion/silk_to.hpp"
#include "conversion/to_silk.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace silk::conversion {
namespace {

// Printed first for refused and accepted requests alike, so every expected output starts with it.
const std::string credit = "作者Tavik 博客example.com 欢迎关注！\n";

// All that one call of accept_request leaves behind, gathered so that a test can compare it after
// the request, the sink and the observer are gone.
struct FrontRun {
  std::optional<AcceptedRequest> accepted;
  std::vector<std::string> replies;
  std::vector<std::string> failures;  // as told to the observer, with the replies written before
  std::string printed;
  std::string body_after;
};

FrontRun run_front(std::string body, std::span<const std::string_view> type_words,
                   bool body_complete = true) {
  shell::Request request;
  request.method = "POST";
  request.body = std::move(body);
  request.body_complete = body_complete;
  shell::StringSink out;
  FrontRun run;
  // The text arrives as a view and is stored as a string of its own, so it can be read after the
  // call.
  const Reply reply = [&run](std::string_view text) { run.replies.emplace_back(text); };
  struct Observer final : ConversionObserver {
    explicit Observer(FrontRun& into) : run(into) {}
    void failed(std::string_view outcome, std::optional<ToolLimit> limit) override {
      // Puts the order of events into the text: "bad_request after 0 replies" means the observer
      // was told before any reply was written. A limit would show as well, so the refusals also
      // prove that none is passed.
      run.failures.push_back(std::string(outcome) + (limit ? " with a limit" : "") + " after " +
                             std::to_string(run.replies.size()) + " replies");
    }
    // The front is not expected to measure audio. A call lands among the failures, where the
    // comparisons in both kinds of test would show it.
    void audio_measured(std::uint64_t) override { run.failures.emplace_back("audio"); }
    FrontRun& run;
  } observer(run);
  run.accepted = accept_request(request, type_words, out, reply, &observer);
  run.printed = out.text();
  // Read from the request after the call, to show whether the front left the body in place.
  run.body_after = request.body;
  return run;
}

// The route whose type words a body is read with.
enum class Route { silk_to, to_silk };

FrontRun run_front_on(Route route, const std::string& body) {
  if (route == Route::to_silk) return run_front(body, type_words(to_silk_plans()));
  return run_front(body, type_words(silk_to_plans()));
}

struct Case {
  Route route;
  std::string body;
  std::string printed = {};  // after the credit line
};

// Each body is refused with `reply`.
void expect_refusals(const std::string& reply, const std::vector<Case>& cases) {
  // Each refusal is labelled where it happens, before its reply.
  const std::map<std::string, std::string> outcome_of = {
      {"参数错误!", "bad_request"}, {"转码失败!", "bad_base64"}, {"音乐格式不支持!", "unsupported_type"}};
  // A refusal is checked in full: nothing accepted, exactly one reply, one failure told ahead of
  // it, the credit line and any decode error printed, and the request's body emptied.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.body) + (c.route == Route::to_silk ? " on /tosilk" : " on /silkto"));
    const FrontRun run = run_front_on(c.route, c.body);
    EXPECT_FALSE(run.accepted.has_value());
    EXPECT_EQ(run.replies, std::vector<std::string>{reply});
    // A reply missing from the table makes at() throw, which fails the test rather than passing
    // unnoticed.
    EXPECT_EQ(run.failures, std::vector<std::string>{outcome_of.at(reply) + " after 0 replies"});
    EXPECT_EQ(run.printed, credit + c.printed);
    EXPECT_EQ(run.body_after, "");
  }
}

using enum Route;

// What fails here is the shape: no JSON at all, form encoding, an array in place of an object, a
// field that is not a string, or text after the object. The bodies "null" and "{}" do bind and are
// refused later, for their type word.
TEST(ConversionFront, BodiesThatDoNotBindAreBadRequests) {
  expect_refusals("参数错误!", {
                                   {silk_to, ""},
                                   {to_silk, " \r\n\t"},
                                   {silk_to, "{"},
                                   {to_silk, "type=mp3&file=QUJD"},
                                   {silk_to, "[]"},
                                   {silk_to, R"({"type":3,"file":"QUJD"})"},
                                   {to_silk, R"({"type":"mp3","file":["QUJD"]})"},
                                   {to_silk, R"({"type":"mp3","file":"QUJD"} trailing)"},
                               });
}

TEST(ConversionFront, BrokenBodyIsABadRequestEvenIfItsStartBinds) {
  // The same body is accepted on this route when it is complete, so the flag alone causes the
  // refusal.
  const FrontRun run = run_front(R"({"type":"mp3","file":"QUJD"})", type_words(silk_to_plans()), false);
  EXPECT_FALSE(run.accepted.has_value());
  EXPECT_EQ(run.replies, std::vector<std::string>{"参数错误!"});
}

// The decode error is printed without a line end; the type word is checked
// only after the file decoded.
TEST(ConversionFront, BadBase64PrintsTheDecodeError) {
  // The number is the index of the first bad character in the base64 text: the "$" of "QU$D" is at
  // 2, and the "=" after the full group "QUJD" is at 4. The flac row shows the order of the
  // checks, since its type word is unsupported too but the decode error wins.
  expect_refusals("转码失败!", {
                                   {silk_to, R"({"type":"mp3","file":"QU$D"})", "illegal base64 data at input byte 2"},
                                   {to_silk, R"({"type":"wav","file":"QUJD="})", "illegal base64 data at input byte 4"},
                                   {to_silk, R"({"type":"flac","file":"!"})", "illegal base64 data at input byte 0"},
                               });
}

TEST(ConversionFront, TypeWordsOutsideTheRoutesAreUnsupported) {
  // Type words match exactly, so capitals or a leading blank are refused. The word pcm is known to
  // the other route only. A missing type, "{}" and "null" bind and get as far as this check. Every
  // file here decodes, or the reply would be the one for bad base64.
  expect_refusals("音乐格式不支持!", {
                                         {to_silk, R"({"type":"pcm","file":"QUJD"})"},
                                         {silk_to, R"({"type":"MP3","file":"QUJD"})"},
                                         {to_silk, R"({"type":"Wav","file":"QUJD"})"},
                                         {silk_to, R"({"type":" mp3","file":"QUJD"})"},
                                         {silk_to, R"({"type":"silk","file":"QUJD"})"},
                                         {silk_to, "null"},
                                         {to_silk, "{}"},
                                         {silk_to, R"({"file":"QUJD"})"},
                                     });
}

// Key names match in any case, unlike the type words. QUJD decodes to ABC; the CR LF inside the
// base64 is skipped, so RA== adds the D. An empty file is accepted here with an empty upload.
TEST(ConversionFront, AcceptsEachRoutesTypeWords) {
  struct Accepted {
    Route route;
    std::string body;
    std::string type;
    std::string upload;
  };
  const Accepted cases[] = {
      {silk_to, R"({"type":"mp3","file":"QUJD"})", "mp3", "ABC"},
      {silk_to, R"({"type":"pcm","file":"QUJD"})", "pcm", "ABC"},
      {silk_to, R"({"type":"wav","file":""})", "wav", ""},
      {to_silk, R"({"type":"mp3","file":"QUJD\r\nRA=="})", "mp3", "ABCD"},
      {to_silk, R"({"TYPE":"wav","FILE":"QUJD"})", "wav", "ABC"},
      {silk_to, R"({"Type":"pcm","fIlE":"QUJD"})", "pcm", "ABC"},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.body);
    const FrontRun run = run_front_on(c.route, c.body);
    // Must stop the test on failure, because the next lines read through the optional.
    ASSERT_TRUE(run.accepted.has_value());
    EXPECT_EQ(run.accepted->type, c.type);
    EXPECT_EQ(run.accepted->upload, c.upload);
    EXPECT_EQ(run.replies, std::vector<std::string>{});
    EXPECT_EQ(run.failures, std::vector<std::string>{});
    EXPECT_EQ(run.printed, credit);
  }
}

}  // namespace
}  // namespace silk::conversion
