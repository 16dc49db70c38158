#include "conversion/conversion_service.hpp"

#include "conversion/job_files.hpp"
#include "conversion/silk_to.hpp"
#include "conversion/to_silk.hpp"

#include <chrono>

namespace silk::conversion {
namespace {

using Conversion = void (*)(std::string_view, std::string_view, JobServices&, const Reply&);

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

void serve_conversion(shell::RequestContext& context, std::span<const std::string_view> type_words,
                      Conversion convert, JobServices& services, const Reply& reply) {
  std::optional<AcceptedRequest> accepted =
      accept_request(context.request(), type_words, services.out, reply);
  if (!accepted) return;
  JobServices own = services_for(context, services);
  try {
    convert(accepted->type, accepted->upload, own, reply);
  } catch (const JobsEnded&) {
    // The service ended while the job waited for a slot: it ran nothing and
    // has nothing to say; its connection is closed.
  } catch (const JobAbandoned&) {
    give_up_for_gone_client(context);
  }
}

// The same, counted: the outcome is read from the first reply text. A
// failure that escapes (answered 500 by the recovery layer) is counted
// only among the HTTP requests.
void serve_counted_conversion(shell::RequestContext& context, std::string_view route,
                              std::span<const std::string_view> type_words, Conversion convert,
                              JobServices& services, ConversionMetrics& metrics) {
  const auto start = std::chrono::steady_clock::now();
  metrics.conversion_started();
  std::optional<std::string_view> outcome;
  const Reply reply = [&context, &outcome, route](std::string_view text) {
    if (!outcome) outcome = conversion_outcome(route, text);
    context.write(text);
  };
  std::string type = "unknown";
  std::optional<AcceptedRequest> accepted =
      accept_request(context.request(), type_words, services.out, reply);
  if (accepted) {
    type = accepted->type;
    JobServices own = services_for(context, services);
    try {
      convert(accepted->type, accepted->upload, own, reply);
    } catch (const JobsEnded&) {
      return;  // turned away at the end of the stop: nothing ran, nothing to count
    } catch (const JobAbandoned&) {
      give_up_for_gone_client(context);
      return;  // nothing ran
    }
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  metrics.conversion_ended(route, type, outcome.value_or("ok"), took.count());
}

shell::Handler conversion_handler(std::string name, std::string_view route,
                                  std::span<const std::string_view> type_words, Conversion convert,
                                  JobServices& services, ConversionMetrics* metrics) {
  if (metrics != nullptr) {
    return {std::move(name), [route, type_words, convert, &services, metrics](shell::RequestContext& context) {
              serve_counted_conversion(context, route, type_words, convert, services, *metrics);
            }};
  }
  return {std::move(name), [type_words, convert, &services](shell::RequestContext& context) {
            const Reply reply = [&context](std::string_view text) { context.write(text); };
            serve_conversion(context, type_words, convert, services, reply);
          }};
}

}  // namespace

shell::Handler ConversionService::silkto_handler() {
  return conversion_handler("silkto_handler", "/silkto", silk_to_type_words, convert_silk_to, services_,
                            metrics_);
}

shell::Handler ConversionService::tosilk_handler() {
  return conversion_handler("tosilk_handler", "/tosilk", to_silk_type_words, convert_to_silk, services_,
                            metrics_);
}

void ConversionService::end_running_jobs() {
  services_.slots.end();
  services_.registry.end_running_jobs([](int name) {
    for (const char* suffix : {".silk", ".pcm", ".mp3", ".wav"}) remove_file_and_partials(job_file_path(name, suffix));
  });
}

}  // namespace silk::conversion
