#include "conversion/conversion_service.hpp"

#include "conversion/audio_duration.hpp"
#include "conversion/job_files.hpp"
#include "conversion/silk_to.hpp"
#include "conversion/to_silk.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace silk::conversion {
namespace {

using Conversion = void (*)(std::string_view, std::string_view, JobServices&, const Reply&, const AudioMeasured&);

// The status the request log prints for a request whose client left before
// its job began, as nginx logs a client that closed its request.
constexpr int client_left_status = 499;

// The services for one request's job: they know whether its client is there.
JobServices services_for(shell::RequestContext& context, const JobServices& services) {
  JobServices own = services;
  own.client_gone = context.request().client_gone;
  return own;
}

// Nothing was sent and nothing will be: the client has closed.
void give_up_for_gone_client(shell::RequestContext& context) {
  context.set_status(client_left_status);
  context.abandon();
}

// One conversion's answer: its reply texts, and the audio's length, which
// goes with the converted file in a header and never with a message.
class ConversionAnswer {
 public:
  ConversionAnswer(shell::RequestContext& context, std::string_view route, ConversionMetrics* metrics)
      : context_(context), route_(route), metrics_(metrics) {}

  void reply(std::string_view text) {
    if (!outcome_) {
      outcome_ = conversion_outcome(route_, text);
      if (*outcome_ == "ok" && pcm_bytes_) {
        context_.set_header(audio_duration_header, std::to_string(audio_milliseconds(*pcm_bytes_)));
      }
    }
    context_.write(text);
  }

  void audio_measured(std::uint64_t pcm_bytes) {
    pcm_bytes_ = pcm_bytes;
    if (metrics_ != nullptr) metrics_->audio_converted(route_, pcm_bytes);
  }

  // "ok" also when nothing was replied.
  std::string_view outcome() const { return outcome_.value_or("ok"); }

 private:
  shell::RequestContext& context_;
  std::string_view route_;
  ConversionMetrics* metrics_;
  std::optional<std::string_view> outcome_;
  std::optional<std::uint64_t> pcm_bytes_;
};

// Runs the front and the job; false when the job ran nothing and has nothing
// to say: the service ended while it waited for a slot (its connection is
// closed), or its client left before it began.
bool serve_conversion(shell::RequestContext& context, std::span<const std::string_view> type_words,
                      Conversion convert, JobServices& services, ConversionAnswer& answer,
                      std::string& type) {
  const Reply reply = [&answer](std::string_view text) { answer.reply(text); };
  const AudioMeasured audio = [&answer](std::uint64_t pcm_bytes) { answer.audio_measured(pcm_bytes); };
  std::optional<AcceptedRequest> accepted =
      accept_request(context.request(), type_words, services.out, reply);
  if (!accepted) return true;
  type = accepted->type;
  JobServices own = services_for(context, services);
  try {
    convert(accepted->type, accepted->upload, own, reply, audio);
  } catch (const JobsEnded&) {
    return false;
  } catch (const JobAbandoned&) {
    give_up_for_gone_client(context);
    return false;
  }
  return true;
}

// The same, counted: the outcome is read from the first reply text. A
// failure that escapes (answered 500 by the recovery layer) is counted
// only among the HTTP requests.
void serve_counted_conversion(shell::RequestContext& context, std::string_view route,
                              std::span<const std::string_view> type_words, Conversion convert,
                              JobServices& services, ConversionMetrics& metrics, const support::Clock& clock) {
  const std::int64_t start = clock.monotonic_nanoseconds();
  metrics.conversion_started();
  ConversionAnswer answer(context, route, &metrics);
  std::string type = "unknown";
  if (!serve_conversion(context, type_words, convert, services, answer, type)) return;
  const double took = static_cast<double>(clock.monotonic_nanoseconds() - start) / 1e9;
  metrics.conversion_ended(route, type, answer.outcome(), took);
}

shell::Handler conversion_handler(std::string name, std::string_view route,
                                  std::span<const std::string_view> type_words, Conversion convert,
                                  JobServices& services, ConversionMetrics* metrics, const support::Clock& clock) {
  if (metrics != nullptr) {
    return {std::move(name), [route, type_words, convert, &services, metrics, &clock](shell::RequestContext& context) {
              serve_counted_conversion(context, route, type_words, convert, services, *metrics, clock);
            }};
  }
  return {std::move(name), [route, type_words, convert, &services](shell::RequestContext& context) {
            ConversionAnswer answer(context, route, nullptr);
            std::string type;
            serve_conversion(context, type_words, convert, services, answer, type);
          }};
}

}  // namespace

shell::Handler ConversionService::silkto_handler() {
  return conversion_handler("silkto_handler", "/silkto", silk_to_type_words, convert_silk_to, services_,
                            metrics_, *clock_);
}

shell::Handler ConversionService::tosilk_handler() {
  return conversion_handler("tosilk_handler", "/tosilk", to_silk_type_words, convert_to_silk, services_,
                            metrics_, *clock_);
}

void ConversionService::end_running_jobs() {
  services_.slots.end();
  services_.registry.end_running_jobs([](int name) {
    for (const char* suffix : {".silk", ".pcm", ".mp3", ".wav"}) remove_file_and_partials(job_file_path(name, suffix));
  });
}

}  // namespace silk::conversion
