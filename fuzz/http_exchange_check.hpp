// Judges what a server wrote back on one connection against what the client
// sent, both read with Beast's own parsers: every response is well framed
// (a Content-Length that matches its body, a valid chunked body, or a body
// that ends with the connection on an HTTP/1.0 reply), 1xx, 204 and 304
// replies carry no body, and each request gets exactly one final response,
// in order, until a response closes the connection.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace silk::fuzzing {

namespace http = boost::beast::http;
namespace net = boost::asio;

// What handlers under test append to every body they write, so that a
// response shows which request it answers: the request body's size.
inline std::string body_size_marker(std::size_t size) { return "[body " + std::to_string(size) + "]"; }

inline std::optional<std::size_t> marked_body_size(std::string_view body) {
  const std::size_t at = body.rfind("[body ");
  if (at == std::string_view::npos || !body.ends_with(']')) return std::nullopt;
  const std::string_view digits = body.substr(at + 6, body.size() - at - 7);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return std::stoull(std::string(digits));
}

// A string body that grows only with the bytes that arrive. Beast's
// string_body reserves the announced Content-Length up front, and the bytes
// judged here may announce gigabytes they never carry.
struct ArrivingStringBody {
  using value_type = std::string;

  static std::uint64_t size(const value_type& body) { return body.size(); }

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>&, boost::system::error_code& ec) { ec = {}; }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::system::error_code& ec) {
      std::size_t taken = 0;
      for (const auto buffer : boost::beast::buffers_range_ref(buffers)) {
        body_.append(static_cast<const char*>(buffer.data()), buffer.size());
        taken += buffer.size();
      }
      ec = {};
      return taken;
    }

    void finish(boost::system::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

struct SentRequest {
  bool complete = false;  // false: broken off, or malformed at some point
  std::string method;
  std::string target;
  bool keep_alive = false;
  std::size_t body_size = 0;
};

// Feeds `bytes` to `parser` until it is done, fails, or the bytes run out
// (then the end of the stream is put). Returns how many bytes it took.
template <class Parser>
std::size_t parse_message(Parser& parser, std::string_view bytes, boost::system::error_code& ec) {
  std::size_t used = 0;
  while (!parser.is_done()) {
    const std::string_view rest = bytes.substr(used);
    std::size_t n = 0;
    if (!rest.empty()) n = parser.put(net::buffer(rest.data(), rest.size()), ec);
    used += n;
    if (rest.empty() || (ec == http::error::need_more && n == 0)) {
      parser.put_eof(ec);
      return used;
    }
    if (ec == http::error::need_more) ec = {};
    if (ec) return used;
  }
  return used;
}

// The client's requests in the order sent, up to the first that ends the
// connection: one that does not keep it alive, or one that is incomplete or
// malformed (listed last, not complete). No limits apply here: whatever the
// server refuses by its own limits it must refuse by closing.
inline std::vector<SentRequest> requests_sent(std::string_view input) {
  std::vector<SentRequest> requests;
  while (!input.empty()) {
    http::request_parser<ArrivingStringBody> parser;
    parser.eager(true);
    parser.header_limit(std::numeric_limits<std::uint32_t>::max());
    parser.body_limit(boost::none);
    boost::system::error_code ec;
    const std::size_t used = parse_message(parser, input, ec);
    input.remove_prefix(used);
    if (ec == http::error::end_of_stream) break;  // nothing more was sent
    SentRequest request;
    request.complete = !ec && parser.is_done();
    // The method is known from the request line on, also when a field after
    // it is malformed: the answer to a HEAD request carries no body.
    request.method = std::string(parser.get().method_string());
    if (parser.is_header_done()) {
      request.target = std::string(parser.get().target());
      request.keep_alive = parser.get().keep_alive();
      request.body_size = parser.get().body().size();
    }
    requests.push_back(request);
    if (!request.complete || !request.keep_alive) break;
  }
  return requests;
}

struct Verdict {
  bool ok = true;
  std::string fault;
  void fail(std::string what) {
    if (ok) fault = std::move(what);
    ok = false;
  }
};

// Reads the server's output as responses and checks them against `requests`.
inline Verdict judge_exchange(const std::vector<SentRequest>& requests, std::string_view output) {
  Verdict verdict;
  std::size_t answered = 0;  // final responses so far
  bool closed = false;
  bool interim_pending = false;
  while (!output.empty()) {
    if (closed) {
      verdict.fail("bytes after a response that closed the connection");
      return verdict;
    }
    if (answered >= requests.size()) {
      verdict.fail("a response to no request");
      return verdict;
    }
    const SentRequest& request = requests[answered];
    http::response_parser<ArrivingStringBody> parser;
    parser.eager(true);
    parser.header_limit(std::numeric_limits<std::uint32_t>::max());
    parser.body_limit(boost::none);
    parser.skip(request.method == "HEAD");
    boost::system::error_code ec;
    const std::size_t used = parse_message(parser, output, ec);
    output.remove_prefix(used);
    if (ec || !parser.is_done()) {
      verdict.fail("a response that does not parse: " + ec.message());
      return verdict;
    }
    const auto& response = parser.get();
    const unsigned status = response.result_int();
    const bool has_length = response.count(http::field::content_length) != 0;
    const bool has_coding = response.count(http::field::transfer_encoding) != 0;
    if (status / 100 == 1 || status == 204) {
      if (has_length || has_coding) verdict.fail("a 1xx or 204 reply announces a body");
    } else if (status == 304 && has_coding) {
      verdict.fail("a 304 reply announces a chunked body");
    }
    if (status / 100 == 1) {
      interim_pending = true;
      continue;
    }
    interim_pending = false;
    if (has_coding && !parser.chunked()) verdict.fail("a transfer coding other than chunked");
    if (has_length && has_coding) verdict.fail("both a length and chunked coding");
    const bool bodyless = status == 204 || status == 304 || request.method == "HEAD";
    if (has_length && !bodyless && response.body().size() != parser.content_length().value_or(0)) {
      verdict.fail("a body whose size is not its Content-Length");
    }
    if (!has_length && !has_coding && !bodyless) {
      // Delimited by the end of the connection: only an HTTP/1.0 reply
      // may do that, and nothing follows it.
      if (response.version() != 10) verdict.fail("an HTTP/1.1 reply delimited by the connection's end");
      closed = true;
    }
    const std::optional<std::size_t> marker = marked_body_size(response.body());
    if (marker && request.complete && *marker != request.body_size) {
      verdict.fail("a response that answers another request (body of " + std::to_string(*marker) +
                   " bytes, request " + std::to_string(answered) + " sent " +
                   std::to_string(request.body_size) + ")");
    }
    const bool routed = request.method == "POST" && (request.target == "/silkto" || request.target == "/tosilk");
    if (routed && request.complete && status == 200 && !marker) {
      verdict.fail("a routed request answered without its handler's body");
    }
    if (request.complete && !request.keep_alive && parser.keep_alive()) {
      verdict.fail("a response keeps open a connection its request closes");
    }
    if (!parser.keep_alive()) closed = true;
    ++answered;
    if (!verdict.ok) return verdict;
  }
  if (interim_pending) verdict.fail("an interim response without a final one");
  // While the connection is open, the next complete request gets its answer.
  if (!closed && answered < requests.size() && requests[answered].complete) {
    verdict.fail("request " + std::to_string(answered) + " got no response");
  }
  return verdict;
}

}  // namespace silk::fuzzing
