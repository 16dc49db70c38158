// The first steps of both conversion routes: the credit line, binding the
// JSON body, decoding the base64 file and checking the type word. Each can
// end the request with a message.
#pragma once

#include "conversion/conversion_observer.hpp"
#include "shell/output_sink.hpp"
#include "shell/request.hpp"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace silk::conversion {

// Writes the one reply text of a request.
using Reply = std::function<void(std::string_view)>;

struct AcceptedRequest {
  std::string type;    // one of the route's type words
  std::string upload;  // the decoded file
};

inline constexpr std::string_view credit_line = "作者Tavik 博客example.com 欢迎关注！\n";

// Runs the front over `request`; its body is released once bound. Returns
// the accepted request, or nothing after replying with a message (the
// observer, when there is one, told first).
std::optional<AcceptedRequest> accept_request(shell::Request& request,
                                              std::span<const std::string_view> type_words,
                                              shell::OutputSink& out, const Reply& reply,
                                              ConversionObserver* observer = nullptr);

}  // namespace silk::conversion
