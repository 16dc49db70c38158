// The failures of the /v1/ routes as a program reads them: a stable code,
// its HTTP status and title, and a body in application/problem+json
// (RFC 9457). The codes are listed in docs/openapi.yaml; a new one is a row
// here and a line there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace silk::conversion {

enum class ProblemCode {
  bad_parameter,
  unauthorized,
  not_found,
  method_not_allowed,
  payload_too_large,
  unsupported_media_type,
  undecodable_audio,
  audio_too_long,
  insufficient_storage,
  tool_timeout,
  internal_error,
};

struct Problem {
  ProblemCode code;
  std::string detail;
  // The step that failed, named as the route's plan names it ("decode").
  std::optional<std::string_view> step = std::nullopt;
  // The audio's measured length, when it is known and matters (too long).
  std::optional<std::uint64_t> duration_ms = std::nullopt;
};

inline constexpr std::string_view problem_content_type = "application/problem+json";

int problem_status(ProblemCode code);
std::string_view problem_code_name(ProblemCode code);
// {"type","title","status","detail","code","step"?,"duration_ms"?,"request_id"}
std::string problem_json(const Problem& problem, std::string_view request_id);
// `text` as a JSON string, quotes included.
std::string json_quoted(std::string_view text);

}  // namespace silk::conversion
