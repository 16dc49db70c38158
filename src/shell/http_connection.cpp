#include "shell/http_connection.hpp"

#include "shell/http_reply_writer.hpp"
#include "shell/large_string_body.hpp"
#include "shell/request_target.hpp"
#include "shell/sink_body.hpp"

#include <algorithm>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/system/system_error.hpp>


namespace silk::shell {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;

// Lets Beast's parser read from a ByteStream, counting what it hands over.
// With a charge, each read first grows it to what has been read plus the
// room of the read, so that a body holds only what it has sent.
class BeastReader {
 public:
  explicit BeastReader(ByteStream& stream, BodyBudget::Charge* charge = nullptr, std::size_t held = 0)
      : stream_(stream), charge_(charge), held_(held) {}

  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers, boost::system::error_code& ec) {
    ec = {};
    for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers);
         ++it) {
      const net::mutable_buffer buffer = *it;
      if (buffer.size() == 0) continue;
      if (charge_ != nullptr && !charge_->grow_to(held_ + bytes_read_ + buffer.size())) {
        ec = boost::system::error_code(ECONNABORTED, boost::system::generic_category());
        return 0;
      }
      std::error_code error;
      const std::size_t n = stream_.read_some(static_cast<char*>(buffer.data()), buffer.size(), error);
      bytes_read_ += n;
      if (error) {
        ec = boost::system::error_code(error.value(), boost::system::generic_category());
      } else if (n == 0) {
        ec = net::error::eof;
      }
      return n;
    }
    return 0;
  }

  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers) {
    boost::system::error_code ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  std::size_t bytes_read() const { return bytes_read_; }

 private:
  ByteStream& stream_;
  BodyBudget::Charge* charge_;
  std::size_t held_;  // read before, and charged already
  std::size_t bytes_read_ = 0;
};

enum class After { next_request, close };

constexpr std::size_t body_read_size = 256 * 1024;
constexpr std::size_t idle_buffer_size = 16 * 1024;
constexpr std::size_t first_read_size = 512;

using Parser = http::request_parser<LargeStringBody>;
using SinkParser = http::request_parser<SinkBody>;

// The header fields, as the handlers see them.
std::vector<std::pair<std::string, std::string>> header_fields(const http::request<LargeStringBody>::header_type& head) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const auto& field : head) fields.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return fields;
}

// The refusal of a HEAD request states the length of its text but does not
// carry it: a client reads no body after a HEAD answer.
After refuse(ByteStream& stream, int status, std::string_view body, bool head) {
  const std::string refusal = server_refusal(status, body);
  stream.write(head ? std::string_view(refusal).substr(0, refusal.size() - body.size()) : refusal);
  return After::close;
}

// Refuses an oversized body without reading it, then closes gracefully so
// the client sees the answer rather than a reset.
After refuse_body(ByteStream& stream, bool head) {
  refuse(stream, 413, "Request Entity Too Large", head);
  stream.shutdown_write();
  stream.drain_briefly();
  return After::close;
}

After refuse_header_error(ByteStream& stream, const beast::error_code& ec, bool head) {
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return After::close;
  if (ec == boost::system::errc::timed_out) return refuse(stream, 408, "408 Request Timeout", head);
  if (ec == http::error::header_limit) {
    return refuse(stream, 431, "431 Request Header Fields Too Large", head);
  }
  if (ec == http::error::body_limit) return refuse_body(stream, head);
  if (ec.category() == boost::system::generic_category()) return After::close;  // socket failed
  return refuse(stream, 400, "400 Bad Request", head);
}

// Beast keeps header fields with 16-bit offsets and throws for a longer
// name or value (also in a chunked body's trailer); such a field is refused
// like a header over the limit instead of ending the process.
template <class Read>
beast::error_code read_guarded(Read read) {
  beast::error_code ec;
  try {
    read(ec);
  } catch (const std::length_error&) {
    ec = http::error::header_limit;
  }
  return ec;
}

// Reads the request line and headers. Beast's own limit counts only what
// is still unparsed, which depends on how the bytes arrived; the limit
// here holds for the whole block, from the request line through the empty
// line.
beast::error_code read_request_header(ByteStream& stream, beast::flat_buffer& buffer,
                                      Parser& parser, std::size_t limit) {
  BeastReader reader(stream);
  const std::size_t buffered = buffer.size();
  beast::error_code ec =
      read_guarded([&](beast::error_code& e) { http::read_header(reader, buffer, parser, e); });
  if (!ec && buffered + reader.bytes_read() - buffer.size() > limit) ec = http::error::header_limit;
  return ec;
}

bool expects_continue(const Parser& parser) {
  const auto& header = parser.get();
  return header.version() == 11 && !parser.is_done() &&
         beast::iequals(header[http::field::expect], "100-continue");
}

// The budget's charge for the body to come, empty until its bytes arrive.
std::optional<BodyBudget::Charge> charge_for_body(const Parser& parser, const ConnectionServices& services) {
  if (services.budget == nullptr || parser.is_done()) return std::nullopt;
  return services.budget->take(0);
}

void answer_options_star(ByteStream& stream, const ReplyFraming& framing, bool& keep_alive) {
  HttpReplyWriter writer(stream, framing);
  writer.begin(200);
  writer.end();
  keep_alive = writer.keep_alive();
}

// A request without the token is answered before its body is read; a body
// still to come is never read, so the connection then closes, gracefully.
After refuse_unadmitted(ByteStream& stream, const Parser& parser, const RequestTarget& target,
                        const std::string& peer, const ConnectionServices& services) {
  const auto& message = parser.get();
  const bool body_pending = !parser.is_done();
  const ReplyFraming framing{message.version() == 11, message.keep_alive() && !body_pending,
                             message.method() == http::verb::head};
  Request request{std::string(message.method_string()), target.path, target.raw_query, target.has_query, {},
                  !body_pending, peer};
  HttpReplyWriter writer(stream, framing);
  services.router.refuse(request, writer, services.log);
  if (!body_pending) return writer.keep_alive() ? After::next_request : After::close;
  stream.shutdown_write();
  stream.drain_briefly();
  return After::close;
}

// A route that streams its bodies: the body goes to the route's sink as it
// arrives, through the read buffer alone, which is all the request charges
// to the memory budget. The sink bounds the body; when it refuses a piece,
// the route answers and the connection closes gracefully, the rest unread.
After serve_streamed(ByteStream& stream, beast::flat_buffer& buffer, Parser& head_parser, const RequestTarget& target,
                     const std::string& peer, const ConnectionServices& services, const BodySinkFactory& make_sink) {
  const auto& head = head_parser.get();
  const bool body_pending = !head_parser.is_done();
  Request request{std::string(head.method_string()), target.path, target.raw_query, target.has_query, {}, true, peer,
                  [&stream] { return stream.peer_gone(); }, header_fields(head.base())};
  std::optional<std::uint64_t> announced;
  if (head_parser.content_length()) announced = *head_parser.content_length();
  request.body_sink = make_sink(request, announced);

  std::optional<BodyBudget::Charge> charge =
      services.budget != nullptr && body_pending ? services.budget->take(body_read_size + buffer.size()) : std::nullopt;
  if (services.budget != nullptr && body_pending && !charge) return After::close;
  const bool continue_expected = expects_continue(head_parser);
  SinkParser parser(std::move(head_parser));
  parser.body_limit(boost::none);
  parser.get().body() = request.body_sink.get();
  if (continue_expected && request.body_sink->wants_body()) stream.write(std::string_view("HTTP/1.1 100 Continue\r\n\r\n"));
  if (body_pending) buffer.reserve(body_read_size);
  BeastReader reader(stream);
  const beast::error_code ec =
      !request.body_sink->wants_body()
          ? sink_refused
          : read_guarded([&](beast::error_code& e) { http::read(reader, buffer, parser, e); });
  if (ec && ec != sink_refused && ec != http::error::partial_message) {
    return refuse_header_error(stream, ec, head.method() == http::verb::head);
  }
  request.body_complete = !ec;
  const auto& message = parser.get();
  const ReplyFraming framing{message.version() == 11, message.keep_alive() && !ec,
                             message.method() == http::verb::head};
  HttpReplyWriter writer(stream, framing);
  services.router.serve(request, writer, services.log);
  if (ec == sink_refused && body_pending) {
    stream.shutdown_write();
    stream.drain_briefly();
    return After::close;
  }
  return writer.keep_alive() ? After::next_request : After::close;
}

After serve_one(ByteStream& stream, beast::flat_buffer& buffer, const std::string& peer,
                const ConnectionServices& services) {
  Parser parser;
  parser.header_limit(static_cast<std::uint32_t>(services.limits.header_bytes));
  // The body's limit is the route's: set once the header names the route.
  parser.body_limit(boost::none);

  beast::error_code ec =
      read_request_header(stream, buffer, parser, services.limits.header_bytes);
  // The method is known once the request line is read, also when a field
  // after it is refused.
  const bool head = parser.get().method() == http::verb::head;
  if (ec) return refuse_header_error(stream, ec, head);

  const std::string_view raw_target = parser.get().target();
  const std::optional<RequestTarget> target = parse_request_target(raw_target);
  const BodySinkFactory* sink =
      target ? services.router.body_sink_for(parser.get().method_string(), target->path) : nullptr;
  // A body announced over the limit is refused before anything else is
  // looked at, unless its route streams it and bounds it itself.
  if (sink == nullptr && parser.content_length() && *parser.content_length() > services.limits.body_bytes) {
    return refuse_body(stream, head);
  }
  if (!target) return refuse(stream, 400, "400 Bad Request", head);
  // A request body whose last coding is not chunked has no knowable end.
  if (parser.get().count(http::field::transfer_encoding) != 0 && !parser.get().chunked()) {
    return refuse(stream, 400, "400 Bad Request", head);
  }
  if (!services.router.admits(parser.get().method_string(), target->path,
                              parser.get()[http::field::authorization])) {
    return refuse_unadmitted(stream, parser, *target, peer, services);
  }

  if (sink != nullptr) return serve_streamed(stream, buffer, parser, *target, peer, services, *sink);

  parser.body_limit(services.limits.body_bytes);
  std::optional<BodyBudget::Charge> charge = charge_for_body(parser, services);
  if (services.budget != nullptr && !parser.is_done() && !charge) return After::close;
  // The bytes of the body already read with the header are held already.
  if (charge && !charge->grow_to(buffer.size())) return After::close;

  if (expects_continue(parser)) stream.write(std::string_view("HTTP/1.1 100 Continue\r\n\r\n"));
  // Beast reads as much as the buffer has room for: give a body room for
  // large reads, instead of a few hundred bytes per system call.
  if (!parser.is_done()) buffer.reserve(body_read_size);
  BeastReader reader(stream, charge ? &*charge : nullptr, buffer.size());
  ec = read_guarded([&](beast::error_code& e) { http::read(reader, buffer, parser, e); });
  bool body_complete = true;
  if (ec == http::error::body_limit) return refuse_body(stream, head);
  if (ec == http::error::partial_message) {
    body_complete = false;
  } else if (ec) {
    return refuse_header_error(stream, ec, head);
  }

  auto& message = parser.get();
  // Held until the request is answered: what the routes make of the body
  // (the budget knows how much) comes from it.
  if (charge && !charge->settle(services.budget->held_for_body(message.body().size()))) return After::close;
  const ReplyFraming framing{message.version() == 11, message.keep_alive() && body_complete,
                             message.method() == http::verb::head};
  const std::string method(message.method_string());
  if (method == "OPTIONS" && raw_target == "*") {
    bool keep_alive = false;
    answer_options_star(stream, framing, keep_alive);
    return keep_alive ? After::next_request : After::close;
  }

  Request request{method,          target->path,         target->raw_query, target->has_query,
                  std::move(message.body()), body_complete, peer, [&stream] { return stream.peer_gone(); },
                  header_fields(message.base())};
  HttpReplyWriter writer(stream, framing);
  services.router.serve(request, writer, services.log);
  return writer.keep_alive() ? After::next_request : After::close;
}

// Blocks until the next request's first bytes arrive and keeps them. False
// when none will: the peer has gone, or the stream was shut down.
bool read_request_start(ByteStream& stream, beast::flat_buffer& buffer) {
  const net::mutable_buffer room = buffer.prepare(std::max(buffer.capacity(), first_read_size));
  std::error_code error;
  const std::size_t n = stream.read_some(static_cast<char*>(room.data()), room.size(), error);
  if (error || n == 0) return false;
  buffer.commit(n);
  return true;
}

}  // namespace

void serve_connection(ByteStream& stream, const std::string& peer, ConnectionRegistry::Id id,
                      const ConnectionServices& services) {
  beast::flat_buffer buffer;
  for (;;) {
    if (buffer.size() == 0) {
      if (!services.registry.mark_idle(id)) return;
      stream.enter(ReadPhase::between_requests);
      if (!read_request_start(stream, buffer)) return;
    }
    if (!services.registry.mark_active(id)) return;
    stream.enter(ReadPhase::in_request);
    if (serve_one(stream, buffer, peer, services) == After::close) return;
    // An idle connection keeps no large buffer.
    if (buffer.capacity() > idle_buffer_size) buffer.shrink_to_fit();
  }
}

}  // namespace silk::shell
