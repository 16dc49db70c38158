/*
 * Turns a Problem into its HTTP status, its stable name and its JSON body, all drawn from one
 * constant table. Each lookup goes through row, which uses the enum value as an index.
 * problem_json then joins the row's fixed texts with the problem's own detail and optional
 * members, passing free text through json_quoted.
 */
#include "conversion/problem.hpp"

#include <fmt/format.h>

#include <array>

namespace silk::conversion {
namespace {

struct ProblemRow {
  ProblemCode code;
  std::string_view name;
  int status;
  std::string_view title;
};

// Rows must stand in the order of ProblemCode, with none left out: row indexes by position and
// does not compare the code field, so a misplaced row would give another problem's status and
// title.
constexpr std::array problem_rows = {
    ProblemRow{ProblemCode::bad_parameter, "bad_parameter", 400, "A parameter is missing or out of its range"},
    ProblemRow{ProblemCode::unauthorized, "unauthorized", 401, "The request lacks the service's token"},
    ProblemRow{ProblemCode::not_found, "not_found", 404, "There is no such route"},
    ProblemRow{ProblemCode::method_not_allowed, "method_not_allowed", 405, "The route does not take this method"},
    ProblemRow{ProblemCode::payload_too_large, "payload_too_large", 413, "The body is larger than the service takes"},
    ProblemRow{ProblemCode::unsupported_media_type, "unsupported_media_type", 415, "No reader recognises the input"},
    ProblemRow{ProblemCode::undecodable_audio, "undecodable_audio", 422, "The input was recognised but cannot be decoded"},
    ProblemRow{ProblemCode::audio_too_long, "audio_too_long", 422, "The audio is longer than allowed"},
    ProblemRow{ProblemCode::insufficient_storage, "insufficient_storage", 507, "There is no disk room for the body"},
    ProblemRow{ProblemCode::tool_timeout, "tool_timeout", 504, "A conversion tool ran out of time"},
    ProblemRow{ProblemCode::internal_error, "internal_error", 500, "The service failed"},
};

const ProblemRow& row(ProblemCode code) { return problem_rows[static_cast<std::size_t>(code)]; }

}  // namespace

int problem_status(ProblemCode code) { return row(code).status; }
std::string_view problem_code_name(ProblemCode code) { return row(code).name; }

std::string json_quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted.push_back('\\');
      quoted.push_back(c);
    } else if (byte < 0x20) {
      quoted += fmt::format("\\u{:04x}", byte);
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "\"";
}

std::string problem_json(const Problem& problem, std::string_view request_id) {
  const ProblemRow& r = row(problem.code);
  // The name goes in unescaped, which holds while table names are plain identifiers. The closing
  // brace comes with request_id, after the optional members.
  std::string json = fmt::format(R"({{"type":"urn:silkbridge:problem:{}","title":{},"status":{},"detail":{},"code":"{}")",
                                 r.name, json_quoted(r.title), r.status, json_quoted(problem.detail), r.name);
  if (problem.step) json += fmt::format(R"(,"step":{})", json_quoted(*problem.step));
  if (problem.duration_ms) json += fmt::format(R"(,"duration_ms":{})", *problem.duration_ms);
  return json + fmt::format(R"(,"request_id":{}}})", json_quoted(request_id)) + "\n";
}

}  // namespace silk::conversion
