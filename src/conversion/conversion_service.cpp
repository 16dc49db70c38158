#include "conversion/conversion_service.hpp"

#include "conversion/job_files.hpp"
#include "conversion/silk_to.hpp"
#include "conversion/to_silk.hpp"

namespace silk::conversion {
namespace {

using Conversion = void (*)(std::string_view, std::string_view, JobServices&, const Reply&);

shell::Handler conversion_handler(std::string name, std::span<const std::string_view> type_words,
                                  Conversion convert, JobServices& services) {
  return {std::move(name), [type_words, convert, &services](shell::RequestContext& context) {
            const Reply reply = [&context](std::string_view text) { context.write(text); };
            std::optional<AcceptedRequest> accepted =
                accept_request(context.request(), type_words, services.out, reply);
            if (!accepted) return;
            try {
              convert(accepted->type, accepted->upload, services, reply);
            } catch (const JobsEnded&) {
              // The service ended while the job waited for a slot: it ran
              // nothing and has nothing to say; its connection is closed.
            }
          }};
}

}  // namespace

shell::Handler ConversionService::silkto_handler() {
  return conversion_handler("silkto_handler", silk_to_type_words, convert_silk_to, services_);
}

shell::Handler ConversionService::tosilk_handler() {
  return conversion_handler("tosilk_handler", to_silk_type_words, convert_to_silk, services_);
}

void ConversionService::end_running_jobs() {
  services_.slots.end();
  services_.registry.end_running_jobs([](int name) {
    for (const char* suffix : {".silk", ".pcm", ".mp3", ".wav"}) remove_file(job_file_path(name, suffix));
  });
}

}  // namespace silk::conversion
