/*
 * Keeps one constant table of the conversion routes and gives it out as a view or as a list of
 * paths in the same order.
 */
#include "conversion/conversion_routes.hpp"

#include "conversion/silk_to.hpp"
#include "conversion/to_silk.hpp"

#include <array>

namespace silk::conversion {

std::span<const ConversionRoute> conversion_routes() {
  // Static storage keeps the returned span valid after the call, and with it the references to
  // single routes that the service's handlers capture.
  static constexpr std::array routes = {
      ConversionRoute{.method = "POST",
                      .path = "/silkto",
                      .handler_name = "silkto_handler",
                      .type_words = silk_to_type_words,
                      .convert = convert_silk_to},
      ConversionRoute{.method = "POST",
                      .path = "/tosilk",
                      .handler_name = "tosilk_handler",
                      .type_words = to_silk_type_words,
                      .convert = convert_to_silk},
  };
  return routes;
}

std::vector<std::string> conversion_route_paths() {
  std::vector<std::string> paths;
  for (const ConversionRoute& route : conversion_routes()) paths.emplace_back(route.path);
  return paths;
}

}  // namespace silk::conversion
