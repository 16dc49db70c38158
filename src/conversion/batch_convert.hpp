// The answer to a multipart/form-data body of several files: a ZIP, streamed
// as it is made, with one entry per file part (its name made safe, the new
// extension) and manifest.json saying what became of each. Each part is its
// own job, run one after another through the same plans, slots and tools as
// a single file; one bad file fails only its own entry.
#pragma once

#include "conversion/conversion_metrics.hpp"
#include "conversion/convert_options.hpp"
#include "conversion/job.hpp"
#include "conversion/problem.hpp"
#include "conversion/upload_file.hpp"
#include "shell/request_context.hpp"

#include <optional>
#include <string>

namespace silk::conversion {

// Answers the request; the problem instead when the body cannot be split
// (nothing answered yet). False when the job ran nothing and nothing may be
// answered (the service is ending, or the client left).
struct BatchOutcome {
  std::optional<Problem> problem;
  bool answered = true;
};
// Where each file's conversion is counted, as one of /v1/convert; nowhere
// without metrics.
struct BatchCounting {
  ConversionMetrics* metrics = nullptr;
  const support::Clock* clock = nullptr;
};
BatchOutcome convert_batch(shell::RequestContext& context, JobServices& services, const ConvertOptions& options,
                           const UploadFile& upload, const std::string& boundary, BatchCounting counting);

}  // namespace silk::conversion
