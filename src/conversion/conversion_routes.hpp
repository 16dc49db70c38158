// The conversion routes, each registered once here: its path, its handler's
// name, its type words and the function that carries out its plans. The
// service's handlers, the request counts' route label and the audio counts
// are all made from this table.
#pragma once

#include "conversion/job.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace silk::conversion {

// Converts the accepted upload of type `type`, replying through `reply`.
using Conversion = void (*)(std::string_view type, std::string_view upload, JobServices& services,
                            const Reply& reply);

struct ConversionRoute {
  std::string_view method;
  std::string_view path;
  std::string_view handler_name;  // as the request log names it
  std::span<const std::string_view> type_words;
  Conversion convert;
};

std::span<const ConversionRoute> conversion_routes();
// Their paths, for the route labels of the metrics.
std::vector<std::string> conversion_route_paths();

}  // namespace silk::conversion
