// The /v1/ front: POST /v1/convert and POST /v1/probe, their browsers'
// preflights, and the answer of a /v1/ request refused for want of the
// token. Bodies are streamed to upload files (upload_file.hpp); each request
// becomes a plan (convert_plan.hpp) carried out by the same jobs, slots,
// tool runs and clean-up as the JSON routes.
#pragma once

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

class V1Front {
 public:
  V1Front(JobServices services, UploadDisk& disk, const shell::CorsPolicy& cors)
      : services_(services), disk_(disk), cors_(cors) {}

  // The routes, with a preflight route for each when CORS is on.
  std::vector<V1Route> routes();
  // What a /v1/ request without the token is answered: its problem.
  shell::Handler unauthorized_answer();

 private:
  void convert(shell::RequestContext& context);
  void probe(shell::RequestContext& context);

  JobServices services_;
  UploadDisk& disk_;
  const shell::CorsPolicy& cors_;
};

}  // namespace silk::conversion
