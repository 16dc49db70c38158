/*
 * Turns a raw request into a decoded upload in a fixed order: credit line, JSON binding, base64
 * decode, then the type word. Each early exit goes through one local helper, which tells the
 * observer before it replies, so a refusal is labelled at the step that caused it.
 */
#include "conversion/conversion_front.hpp"

#include "conversion/base64.hpp"
#include "conversion/conversion_labels.hpp"
#include "conversion/conversion_request.hpp"
#include "conversion/reply_texts.hpp"

#include <algorithm>

namespace silk::conversion {
namespace {

// Frees a large string's memory now rather than at the end of the request.
void release(std::string& text) { std::string().swap(text); }

}  // namespace

std::optional<AcceptedRequest> accept_request(shell::Request& request,
                                              std::span<const std::string_view> type_words,
                                              shell::OutputSink& out, const Reply& reply,
                                              ConversionObserver* observer) {
  const auto refuse = [&](std::string_view outcome, std::string_view text) {
    if (observer != nullptr) observer->failed(outcome, std::nullopt);
    reply(text);
    return std::nullopt;
  };
  out.write(credit_line);

  ConversionRequest con;
  std::optional<std::string_view> file;
  // A body that did not arrive complete is not parsed at all; `file` stays empty and the request
  // ends like malformed JSON.
  if (request.body_complete) file = bind_conversion_request_viewing_file(request.body, con);
  if (!file) {
    release(request.body);
    return refuse(outcome::bad_request, reply_text::bad_request);
  }

  // `file` may view the body: both go only after the decode.
  AcceptedRequest accepted;
  const std::optional<DecodeFault> fault = decode_base64(*file, accepted.upload);
  release(request.body);
  release(con.file);
  if (fault) {
    out.write(decode_error_text(*fault));
    return refuse(outcome::bad_base64, reply_text::bad_base64);
  }

  // Checked last, so a request with both broken base64 and an unsupported type is counted as
  // bad_base64.
  if (std::find(type_words.begin(), type_words.end(), con.type) == type_words.end()) {
    return refuse(outcome::unsupported_type, reply_text::unsupported_type);
  }
  accepted.type = std::move(con.type);
  return accepted;
}

}  // namespace silk::conversion
