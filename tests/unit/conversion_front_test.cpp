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

const std::string credit = "作者Tavik 博客example.com 欢迎关注！\n";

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
  const Reply reply = [&run](std::string_view text) { run.replies.emplace_back(text); };
  struct Observer final : ConversionObserver {
    explicit Observer(FrontRun& into) : run(into) {}
    void failed(std::string_view outcome, std::optional<ToolLimit> limit) override {
      run.failures.push_back(std::string(outcome) + (limit ? " with a limit" : "") + " after " +
                             std::to_string(run.replies.size()) + " replies");
    }
    void audio_measured(std::uint64_t) override { run.failures.emplace_back("audio"); }
    FrontRun& run;
  } observer(run);
  run.accepted = accept_request(request, type_words, out, reply, &observer);
  run.printed = out.text();
  run.body_after = request.body;
  return run;
}

struct Case {
  std::string body;
  bool to_silk;     // which route's type words
  std::string reply;
  std::string printed;  // after the credit line
};

void expect_refusals(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.body) + (c.to_silk ? " on /tosilk" : " on /silkto"));
    const FrontRun run = c.to_silk ? run_front(c.body, type_words(to_silk_plans()))
                                   : run_front(c.body, type_words(silk_to_plans()));
    EXPECT_FALSE(run.accepted.has_value());
    EXPECT_EQ(run.replies, std::vector<std::string>{c.reply});
    // Each refusal is labelled where it happens, before its reply.
    const std::map<std::string, std::string> outcome_of = {{"参数错误!", "bad_request"},
                                                           {"转码失败!", "bad_base64"},
                                                           {"音乐格式不支持!", "unsupported_type"}};
    EXPECT_EQ(run.failures, std::vector<std::string>{outcome_of.at(c.reply) + " after 0 replies"});
    EXPECT_EQ(run.printed, credit + c.printed);
    EXPECT_EQ(run.body_after, "");
  }
}

TEST(ConversionFront, BodiesThatDoNotBindAreBadRequests) {
  expect_refusals({
      {"", false, "参数错误!", ""},
      {" \r\n\t", true, "参数错误!", ""},
      {"{", false, "参数错误!", ""},
      {"type=mp3&file=QUJD", true, "参数错误!", ""},
      {"[]", false, "参数错误!", ""},
      {R"({"type":3,"file":"QUJD"})", false, "参数错误!", ""},
      {R"({"type":"mp3","file":["QUJD"]})", true, "参数错误!", ""},
      {R"({"type":"mp3","file":"QUJD"} trailing)", true, "参数错误!", ""},
  });
}

TEST(ConversionFront, BrokenBodyIsABadRequestEvenIfItsStartBinds) {
  const FrontRun run = run_front(R"({"type":"mp3","file":"QUJD"})", type_words(silk_to_plans()), false);
  EXPECT_FALSE(run.accepted.has_value());
  EXPECT_EQ(run.replies, std::vector<std::string>{"参数错误!"});
}

// The decode error is printed without a line end; the type word is checked
// only after the file decoded.
TEST(ConversionFront, BadBase64PrintsTheDecodeError) {
  expect_refusals({
      {R"({"type":"mp3","file":"QU$D"})", false, "转码失败!", "illegal base64 data at input byte 2"},
      {R"({"type":"wav","file":"QUJD="})", true, "转码失败!", "illegal base64 data at input byte 4"},
      {R"({"type":"flac","file":"!"})", true, "转码失败!", "illegal base64 data at input byte 0"},
  });
}

TEST(ConversionFront, TypeWordsOutsideTheRoutesAreUnsupported) {
  expect_refusals({
      {R"({"type":"pcm","file":"QUJD"})", true, "音乐格式不支持!", ""},
      {R"({"type":"MP3","file":"QUJD"})", false, "音乐格式不支持!", ""},
      {R"({"type":"Wav","file":"QUJD"})", true, "音乐格式不支持!", ""},
      {R"({"type":" mp3","file":"QUJD"})", false, "音乐格式不支持!", ""},
      {R"({"type":"silk","file":"QUJD"})", false, "音乐格式不支持!", ""},
      {"null", false, "音乐格式不支持!", ""},
      {"{}", true, "音乐格式不支持!", ""},
      {R"({"file":"QUJD"})", false, "音乐格式不支持!", ""},
  });
}

TEST(ConversionFront, AcceptsEachRoutesTypeWords) {
  struct Accepted {
    std::string body;
    bool to_silk;
    std::string type;
    std::string upload;
  };
  const Accepted cases[] = {
      {R"({"type":"mp3","file":"QUJD"})", false, "mp3", "ABC"},
      {R"({"type":"pcm","file":"QUJD"})", false, "pcm", "ABC"},
      {R"({"type":"wav","file":""})", false, "wav", ""},
      {R"({"type":"mp3","file":"QUJD\r\nRA=="})", true, "mp3", "ABCD"},
      {R"({"TYPE":"wav","FILE":"QUJD"})", true, "wav", "ABC"},
      {R"({"Type":"pcm","fIlE":"QUJD"})", false, "pcm", "ABC"},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.body);
    const FrontRun run = c.to_silk ? run_front(c.body, type_words(to_silk_plans()))
                                   : run_front(c.body, type_words(silk_to_plans()));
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
