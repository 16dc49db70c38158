#include "conversion/conversion_service.hpp"

#include "conversion/audio_duration.hpp"
#include "conversion/conversion_labels.hpp"
#include "conversion/job_files.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace silk::conversion {
namespace {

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
// goes with the converted file in a header and never with a message. It is
// told of a failure before the failure's reply.
class ConversionAnswer final : public ConversionObserver {
 public:
  // `metrics` (when counting) count for `route`.
  ConversionAnswer(shell::RequestContext& context, ConversionMetrics* metrics, ConversionMetrics::Route route)
      : context_(context), metrics_(metrics), route_(route) {}

  void reply(std::string_view text) {
    if (!replied_) {
      replied_ = true;
      if (!failure_ && pcm_bytes_) {
        context_.set_header(audio_duration_header, std::to_string(audio_milliseconds(*pcm_bytes_)));
      }
    }
    context_.write(text);
  }

  void failed(std::string_view outcome, std::optional<ToolLimit> limit) override {
    if (!failure_) failure_ = Failure{outcome, limit};
  }

  void audio_measured(std::uint64_t pcm_bytes) override {
    pcm_bytes_ = pcm_bytes;
    if (metrics_ != nullptr) metrics_->audio_converted(route_, pcm_bytes);
  }

  // "ok" also when nothing was replied.
  std::string_view outcome() const { return failure_ ? failure_->outcome : "ok"; }
  std::optional<ToolLimit> limit() const { return failure_ ? failure_->limit : std::nullopt; }

 private:
  struct Failure {
    std::string_view outcome;
    std::optional<ToolLimit> limit;
  };
  shell::RequestContext& context_;
  ConversionMetrics* metrics_;
  ConversionMetrics::Route route_;
  bool replied_ = false;
  std::optional<Failure> failure_;
  std::optional<std::uint64_t> pcm_bytes_;
};

// A route with its type words, read once from its plans.
struct RouteServing {
  const ConversionRoute& row;
  std::vector<std::string_view> words = type_words(row.plans);
};

// Runs the front and the job; false when the job ran nothing and has nothing
// to say: the service ended while it waited for a slot (its connection is
// closed), or its client left before it began.
bool serve_conversion(shell::RequestContext& context, const RouteServing& route, JobServices& services,
                      ConversionAnswer& answer, std::string& type) {
  const Reply reply = [&answer](std::string_view text) { answer.reply(text); };
  std::optional<AcceptedRequest> accepted =
      accept_request(context.request(), route.words, services.out, reply, &answer);
  if (!accepted) return true;
  type = accepted->type;
  JobServices own = services_for(context, services);
  own.observer = &answer;
  try {
    run_job(*plan_for(route.row.plans, accepted->type), accepted->upload, own, reply);
  } catch (const JobsEnded&) {
    return false;
  } catch (const JobAbandoned&) {
    give_up_for_gone_client(context);
    return false;
  }
  return true;
}

// The same, counted: the outcome is the label of the step that failed. A
// failure that escapes (answered 500 by the recovery layer) is counted
// only among the HTTP requests.
void serve_counted_conversion(shell::RequestContext& context, const RouteServing& route,
                              JobServices& services, ConversionMetrics& metrics,
                              const ConversionMetrics::Route& counted, const support::Clock& clock) {
  const std::int64_t start = clock.monotonic_nanoseconds();
  ConversionAnswer answer(context, &metrics, counted);
  std::string type(unknown_type);
  if (!serve_conversion(context, route, services, answer, type)) return;
  const double took = static_cast<double>(clock.monotonic_nanoseconds() - start) / 1e9;
  metrics.conversion_ended(counted, type, answer.outcome(), answer.limit(), took);
}

shell::Handler conversion_handler(const ConversionRoute& row, JobServices& services, ConversionMetrics* metrics,
                                  const support::Clock& clock) {
  std::string name(row.handler_name);
  if (metrics != nullptr) {
    return {std::move(name), [route = RouteServing{row}, &services, metrics, counted = metrics->route(row.path),
                              &clock](shell::RequestContext& context) {
              serve_counted_conversion(context, route, services, *metrics, counted, clock);
            }};
  }
  return {std::move(name), [route = RouteServing{row}, &services](shell::RequestContext& context) {
            ConversionAnswer answer(context, nullptr, {route.row.path, std::nullopt});
            std::string type;
            serve_conversion(context, route, services, answer, type);
          }};
}

}  // namespace

std::vector<RouteHandler> ConversionService::handlers() {
  std::vector<RouteHandler> handlers;
  for (const ConversionRoute& route : conversion_routes()) {
    handlers.push_back({route.method, route.path, conversion_handler(route, services_, metrics_, *clock_)});
  }
  return handlers;
}

void ConversionService::end_running_jobs(std::span<const std::string> job_suffixes) {
  services_.slots.end();
  services_.registry.end_running_jobs([job_suffixes](int name) {
    for (const std::string& suffix : job_suffixes) remove_file_and_partials(job_file_path(name, suffix));
  });
}

}  // namespace silk::conversion
