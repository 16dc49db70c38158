// The answer of one /v1/ request: the converted file's bytes with their
// headers, or one problem. The job tells it what happens (as the metrics are
// told), and its reply pieces go to the client as bytes; once the job has
// failed, its reply is the problem made from the failing step instead.
#pragma once

#include "conversion/convert_options.hpp"
#include "conversion/conversion_labels.hpp"
#include "conversion/conversion_metrics.hpp"
#include "conversion/conversion_observer.hpp"
#include "conversion/input_audio.hpp"
#include "conversion/problem.hpp"
#include "shell/request_context.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace silk::conversion {

// Every /v1/ answer carries these, and a browser may read them.
inline constexpr std::string_view v1_exposed_headers = "Audio-Duration-Ms, Content-Disposition, X-Request-Id";

class V1Answer final : public ConversionObserver {
 public:
  // What a successful job's result is answered as: its headers, then its
  // bytes; or, for a probe, a text made of what the tool printed.
  struct Result {
    std::string content_type;
    std::string file_name;  // with its extension; empty: no Content-Disposition
    std::function<std::string(std::string_view tool_output, std::optional<std::uint64_t> duration_ms)> text = {};
  };

  V1Answer(shell::RequestContext& context, std::string request_id, InputAudio input, Result result)
      : context_(context), request_id_(std::move(request_id)), input_(input), result_(std::move(result)) {}

  // The audio measured is counted for `route` from now on.
  void count_audio(ConversionMetrics& metrics, const ConversionMetrics::Route& route) {
    metrics_ = &metrics;
    route_ = route;
  }

  // Answers with `problem`, unless something was answered already.
  void refuse(const Problem& problem);
  // A piece of the job's reply.
  void reply(std::string_view piece);

  void failed(std::string_view outcome, std::optional<ToolLimit> limit) override;
  void audio_measured(std::uint64_t pcm_bytes) override;
  void result_sized(std::uint64_t bytes) override;
  void tool_ended(std::string_view outcome, std::string_view output) override;

  // The problem's code, or "ok".
  std::string_view code() const { return code_; }
  // As the metrics count it: "ok", the failing step's label, or
  // "bad_request" for a request refused before its job.
  std::string_view outcome() const {
    if (failed_step_) return *failed_step_;
    return code_ == "ok" ? outcome::ok : outcome::bad_request;
  }
  std::optional<ToolLimit> limit() const { return limit_; }

 private:
  shell::RequestContext& context_;
  std::string request_id_;
  InputAudio input_;
  ConversionMetrics* metrics_ = nullptr;
  ConversionMetrics::Route route_;
  Result result_;
  std::optional<std::string_view> failed_step_;
  std::optional<ToolLimit> limit_;
  std::optional<std::uint64_t> duration_ms_;
  std::string tool_output_;
  bool answered_ = false;
  std::string_view code_ = "ok";
};

// `attachment; filename="NAME"`
std::string content_disposition(std::string_view file_name);

// The problem of a job that failed at the step labelled `step`, stopped by
// `limit` if a tool limit ended it, over `input`, its tool having printed
// `tool_output`, its audio measured at `duration_ms` if it was.
Problem problem_for_failure(std::string_view step, std::optional<ToolLimit> limit, const InputAudio& input,
                            std::string_view tool_output, std::optional<std::uint64_t> duration_ms);

}  // namespace silk::conversion
