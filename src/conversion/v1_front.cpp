/*
 * Turns a /v1/ request into a checked upload, a plan and one answer. The POST routes stream their
 * bodies to upload files; the handlers then check the query, the body and the kind of input, in
 * that order, and the first fault found ends the request with a problem. What passes is run with a
 * V1Answer as both observer and reply target, so a job's success and its failure reach the client
 * through the same object. The handlers share the services, disk, CORS policy and metrics held by
 * V1Front, which must outlive the routes made from it.
 */
#include "conversion/v1_front.hpp"

#include "conversion/batch_convert.hpp"
#include "conversion/convert_options.hpp"
#include "conversion/convert_plan.hpp"
#include "conversion/input_audio.hpp"
#include "conversion/probe_answer.hpp"
#include "conversion/problem.hpp"
#include "conversion/request_id.hpp"
#include "conversion/silk_probe.hpp"
#include "conversion/v1_answer.hpp"

#include "shell/multipart_splitter.hpp"

#include <fmt/format.h>

namespace silk::conversion {
namespace {

// Outside the registered HTTP statuses: it marks a request whose client did not wait for its
// answer.
constexpr int client_left_status = 499;

// Each /v1/ request's line in the service's log, findable by its id.
void log_request(JobServices& services, std::string_view id, shell::RequestContext& context, std::string_view code) {
  // The status is read from the context here, so this must run after the answer has set it.
  services.out.write(fmt::format("request {}: {} {} {} {}\n", id, context.method(), context.path(), context.status(),
                                 code));
}

// The request id, CORS headers and the body's state, common to both routes.
struct Arrival {
  std::string request_id;
  // Not owned: it points into the request's body sink. Null when that sink is not an upload file.
  UploadFile* upload;
};

// Sets the id and CORS headers before anything is answered, so that refusals carry them as well as
// results.
Arrival arrive(shell::RequestContext& context, const shell::CorsPolicy& cors) {
  Arrival arrival{request_id_for(context.request().header(request_id_header)),
                  dynamic_cast<UploadFile*>(context.request().body_sink.get())};
  context.set_header(request_id_header, arrival.request_id);
  cors.apply(context, v1_exposed_headers);
  return arrival;
}

// The problem of a body that did not arrive whole; none when it did.
std::optional<Problem> body_problem(shell::RequestContext& context, const UploadFile* upload,
                                    const UploadDisk& disk) {
  // This comes first because the checks below, and the handlers after them, dereference `upload`
  // without testing it again.
  if (upload == nullptr) return Problem{ProblemCode::internal_error, "the body was not stored"};
  // A refusal is reported ahead of an incomplete body: a body that is both gets the more exact
  // reason.
  if (const std::optional<UploadRefusal>& refusal = upload->refusal()) {
    switch (*refusal) {
      case UploadRefusal::too_large:
        return Problem{ProblemCode::payload_too_large,
                       fmt::format("the body is larger than {} bytes", disk.largest_body())};
      case UploadRefusal::over_budget:
        return Problem{ProblemCode::insufficient_storage, "the body is larger than the service's disk budget"};
      case UploadRefusal::disk_failed:
        return Problem{ProblemCode::insufficient_storage, "the body could not be stored: " + upload->failure_text()};
      case UploadRefusal::service_ending:
        return Problem{ProblemCode::internal_error, "the service is stopping"};
    }
  }
  if (!context.request().body_complete) {
    return Problem{ProblemCode::bad_parameter, "the body broke off before its announced end"};
  }
  return std::nullopt;
}

// Only the upload's first bytes and its Content-Type are consulted. The string alternative is the
// text of a refusal.
std::variant<InputAudio, std::string> input_of(shell::RequestContext& context, const UploadFile& upload) {
  return input_audio(upload.first_bytes(), context.request().header("Content-Type"));
}

// Runs `plan` over the upload; false when the job ran nothing and nothing
// may be answered (the service is ending, or the client left).
bool run_plan(shell::RequestContext& context, JobServices& services, const JobPlan& plan, const UploadFile& upload,
              V1Answer& answer) {
  // A copy, because `services` is the front's own member: one request's observer and client state
  // must not reach another's job.
  JobServices own = services;
  own.client_gone = context.request().client_gone;
  own.observer = &answer;
  const Reply reply = [&answer](std::string_view piece) { answer.reply(piece); };
  try {
    run_job_on_file(plan, upload.path(), own, reply);
  } catch (const JobsEnded&) {
    // The context is left untouched. On false both callers return without a log line, and convert
    // without counting the conversion.
    return false;
  } catch (const JobAbandoned&) {
    context.set_status(client_left_status);
    context.abandon();
    return false;
  }
  return true;
}

}  // namespace

// Answers a multipart body as a batch and any other body as one file. All refusals before the job
// go through `refusals`; the job gets its own V1Answer once its input and output format are known.
void V1Front::convert(shell::RequestContext& context) {
  const Arrival arrival = arrive(context, cors_);
  V1Answer refusals(context, arrival.request_id, ContainerInput{}, {});
  const auto finish = [&](std::string_view code) { log_request(services_, arrival.request_id, context, code); };
  // The query is judged before the body, so a request with a bad option and a broken body is told
  // about the option.
  const std::variant<ConvertOptions, std::string> options = convert_options(context.request().raw_query);
  if (const auto* refusal = std::get_if<std::string>(&options)) {
    refusals.refuse({ProblemCode::bad_parameter, *refusal});
    return finish(refusals.code());
  }
  if (const std::optional<Problem> problem = body_problem(context, arrival.upload, disk_)) {
    refusals.refuse(*problem);
    return finish(refusals.code());
  }
  const ConvertOptions& chosen = std::get<ConvertOptions>(options);
  // This must precede input_of: a multipart body begins with its boundary, not with audio.
  if (const std::optional<std::string> boundary = shell::multipart_boundary(context.request().header("Content-Type"))) {
    const BatchOutcome batch = convert_batch(context, services_, chosen, *arrival.upload, *boundary,
                                             {.metrics = metrics_, .clock = clock_});
    if (batch.problem) refusals.refuse(*batch.problem);
    // A batch that may not be answered leaves no log line, like a single job for which run_plan
    // returns false.
    if (batch.answered) finish(batch.problem ? refusals.code() : "ok");
    return;
  }
  const std::variant<InputAudio, std::string> input = input_of(context, *arrival.upload);
  if (const auto* refusal = std::get_if<std::string>(&input)) {
    refusals.refuse({ProblemCode::bad_parameter, *refusal});
    return finish(refusals.code());
  }
  // Serves the Content-Type alone; the plan reads the rate from `chosen` itself.
  const int rate = chosen.rate.value_or(default_rate);
  // A name of "memo" with the extension "mp3" is offered as "memo.mp3". `text` stays unset, so the
  // result is sent as bytes.
  V1Answer answer(context, arrival.request_id, std::get<InputAudio>(input),
                  {.content_type = format_content_type(chosen.to, rate),
                   .file_name = chosen.name + "." + std::string(format_extension(chosen.to))});
  // Must come before the job runs, since the audio is measured during it.
  if (metrics_ != nullptr) answer.count_audio(*metrics_, metrics_->route(v1_convert_path));
  const JobPlan plan = convert_plan(std::get<InputAudio>(input), chosen);
  // Started once the upload is stored and the plan made, so the time counted leaves out the
  // client's sending.
  const std::int64_t start = clock_->monotonic_nanoseconds();
  if (!run_plan(context, services_, plan, *arrival.upload, answer)) return;
  finish(answer.code());
  if (metrics_ != nullptr) {
    const double took = static_cast<double>(clock_->monotonic_nanoseconds() - start) / 1e9;
    // Failed jobs are counted too, under the failing step's label. Requests refused earlier have
    // already returned and are not counted here.
    metrics_->conversion_ended(metrics_->route(v1_convert_path), format_name(chosen.to), answer.outcome(),
                               answer.limit(), took);
  }
}

// Makes the same checks as convert, but takes no multipart body and counts nothing in the metrics.
void V1Front::probe(shell::RequestContext& context) {
  const Arrival arrival = arrive(context, cors_);
  V1Answer refusals(context, arrival.request_id, ContainerInput{}, {});
  const auto finish = [&](std::string_view code) { log_request(services_, arrival.request_id, context, code); };
  // A value here is the refusal itself; no options are kept from a probe's query.
  if (const std::optional<std::string> refusal = probe_options(context.request().raw_query)) {
    refusals.refuse({ProblemCode::bad_parameter, *refusal});
    return finish(refusals.code());
  }
  if (const std::optional<Problem> problem = body_problem(context, arrival.upload, disk_)) {
    refusals.refuse(*problem);
    return finish(refusals.code());
  }
  const std::variant<InputAudio, std::string> input = input_of(context, *arrival.upload);
  if (const auto* refusal = std::get_if<std::string>(&input)) {
    refusals.refuse({ProblemCode::bad_parameter, *refusal});
    return finish(refusals.code());
  }
  const InputAudio& audio = std::get<InputAudio>(input);
  // Some inputs can be described without running a tool. No V1Answer takes part then, so the
  // header and body are written directly.
  if (const std::optional<std::string> known = probe_without_tools(audio, *arrival.upload)) {
    context.set_header("Content-Type", "application/json");
    context.write(*known);
    return finish("ok");
  }
  const bool silk = std::holds_alternative<SilkInput>(audio);
  V1Answer answer(context, arrival.request_id, audio,
                  {.content_type = "application/json", .file_name = "", .text = [silk](std::string_view output, auto) {
                     // The decoder and ffmpeg print different texts, so each has its own reader.
                     // The measured duration is not used.
                     return silk ? probe_json_from_decoder(output) : probe_json_from_ffmpeg(output);
                   }});
  if (run_plan(context, services_, probe_plan(audio), *arrival.upload, answer)) finish(answer.code());
}

std::vector<V1Route> V1Front::routes() {
  const shell::BodySinkFactory to_upload_file = [this](const shell::Request& request,
                                                       std::optional<std::uint64_t> announced) {
    // Handed out as the base type; arrive casts it back to reach the upload's refusal and path.
    return std::unique_ptr<shell::BodySink>(disk_.open(announced, request.client_gone));
  };
  std::vector<V1Route> routes = {
      {"POST", v1_convert_path, {"v1_convert_handler", [this](shell::RequestContext& c) { convert(c); }},
       {.stream_body = to_upload_file}},
      {"POST", "/v1/probe", {"v1_probe_handler", [this](shell::RequestContext& c) { probe(c); }},
       {.stream_body = to_upload_file}},
  };
  if (cors_.enabled()) {
    for (const std::string_view path : {"/v1/convert", "/v1/probe"}) {
      // Browsers send a preflight without credentials, hence `open`. The id is set by hand because
      // arrive would apply the headers of an ordinary answer.
      routes.push_back({"OPTIONS", path, {"v1_preflight_handler", [this](shell::RequestContext& c) {
                                            c.set_header(request_id_header,
                                                         request_id_for(c.request().header(request_id_header)));
                                            cors_.answer_preflight(c, v1_exposed_headers);
                                          }},
                        {.open = true}});
    }
  }
  return routes;
}

shell::Handler V1Front::unrouted_answer() {
  return {"v1_unrouted", [this](shell::RequestContext& context) {
            const Arrival arrival = arrive(context, cors_);
            V1Answer answer(context, arrival.request_id, ContainerInput{}, {});
            // The status was set before this handler runs and is read before refuse; anything but
            // 405 is answered as not found.
            if (context.status() == 405) {
              answer.refuse({ProblemCode::method_not_allowed,
                             fmt::format("{} does not take {}", context.path(), context.method())});
            } else {
              answer.refuse({ProblemCode::not_found, fmt::format("no route {} under /v1/", context.path())});
            }
            log_request(services_, arrival.request_id, context, answer.code());
          }};
}

shell::Handler V1Front::unauthorized_answer() {
  return {"v1_unauthorized", [this](shell::RequestContext& context) {
            const Arrival arrival = arrive(context, cors_);
            V1Answer answer(context, arrival.request_id, ContainerInput{}, {});
            // Kept across refuse and put back afterwards, so the status chosen by the caller
            // stands, in the reply and in the log line.
            const int status = context.status();
            answer.refuse({ProblemCode::unauthorized, "send the service's token: Authorization: Bearer TOKEN"});
            context.set_status(status);
            log_request(services_, arrival.request_id, context, answer.code());
          }};
}

}  // namespace silk::conversion
