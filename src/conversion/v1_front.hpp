// The /v1/ front: POST /v1/convert and POST /v1/probe, their browsers'
// preflights, and the answer of a /v1/ request refused for want of the
// token. Bodies are streamed to upload files (upload_file.hpp); each request
// becomes a plan (convert_plan.hpp) carried out by the same jobs, slots,
// tool runs and clean-up as the JSON routes.
#pragma once

#include "conversion/conversion_metrics.hpp"
#include "conversion/job.hpp"
#include "conversion/upload_file.hpp"
#include "shell/cors.hpp"
#include "shell/request_context.hpp"
#include "shell/router.hpp"

#include <string_view>
#include <vector>

namespace silk::conversion {

struct V1Route {
  std::string_view method;
  std::string_view path;
  shell::Handler handler;
  shell::RouteOptions options;
};

inline constexpr std::string_view v1_convert_path = "/v1/convert";

class V1Front {
 public:
  V1Front(JobServices services, UploadDisk& disk, const shell::CorsPolicy& cors)
      : services_(services), disk_(disk), cors_(cors) {}

  // Counts each conversion of /v1/convert from now on, each file of a
  // multipart body as one: its outcome (as the JSON routes' are counted, the
  // output format as its type), duration and audio seconds. `metrics` must
  // have been made with v1_convert_path among its routes.
  void count_with(ConversionMetrics& metrics, const support::Clock& clock = support::system_clock()) {
    metrics_ = &metrics;
    clock_ = &clock;
  }

  // The routes, with a preflight route for each when CORS is on.
  std::vector<V1Route> routes();
  // What a /v1/ request without the token is answered: its problem.
  shell::Handler unauthorized_answer();
  // What a /v1/ request without a route is answered, its status (404, or
  // 405 for another method) set: its problem.
  shell::Handler unrouted_answer();

 private:
  void convert(shell::RequestContext& context);
  void probe(shell::RequestContext& context);

  JobServices services_;
  UploadDisk& disk_;
  const shell::CorsPolicy& cors_;
  ConversionMetrics* metrics_ = nullptr;
  const support::Clock* clock_ = &support::system_clock();
};

}  // namespace silk::conversion
