#include "shell/http_connection.hpp"

#include "shell/body_rate_meter.hpp"
#include "shell/chunk_line_guard.hpp"
#include "shell/header_cost.hpp"
#include "shell/http_reply_writer.hpp"
#include "shell/large_string_body.hpp"
#include "shell/request_target.hpp"
#include "shell/sink_body.hpp"
#include "shell/spill_body.hpp"
#include "shell/transfer_coding.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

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

// Sees each piece read for a request before the parser does; an error
// refuses the request and ends the read.
using ReadWatch = std::function<beast::error_code(std::string_view)>;
// What the request holds now, besides the room of the next read.
using HeldNow = std::function<std::size_t()>;

// Lets Beast's parser read from a ByteStream, counting what it hands over.
// With a charge, each read first grows it to what the request holds plus
// the room of the read, so that a request holds only what it has sent.
// With a meter, each read must bring a byte before the body falls below the
// least rate; the time a growth waits for room is not the client's.
class BeastReader {
 public:
  BeastReader(ByteStream& stream, BodyBudget::Charge* charge, HeldNow held, ReadWatch watch,
              BodyRateMeter* meter = nullptr)
      : stream_(stream), charge_(charge), held_(std::move(held)), watch_(std::move(watch)), meter_(meter) {}
  BeastReader(const BeastReader&) = delete;
  BeastReader& operator=(const BeastReader&) = delete;
  ~BeastReader() {
    if (meter_ != nullptr) stream_.read_by(BodyRateMeter::Clock::time_point::max());
  }

  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers, boost::system::error_code& ec) {
    ec = {};
    for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers);
         ++it) {
      const net::mutable_buffer buffer = *it;
      if (buffer.size() == 0) continue;
      if (!grow_charge(buffer.size())) {
        ec = boost::system::error_code(ECONNABORTED, boost::system::generic_category());
        return 0;
      }
      if (meter_ != nullptr) stream_.read_by(meter_->deadline());
      std::error_code error;
      char* const room = static_cast<char*>(buffer.data());
      const std::size_t n = stream_.read_some(room, buffer.size(), error);
      if (meter_ != nullptr && n > 0) meter_->record(n, BodyRateMeter::Clock::now());
      bytes_read_ += n;
      if (error) {
        ec = boost::system::error_code(error.value(), boost::system::generic_category());
      } else if (n == 0) {
        ec = net::error::eof;
      } else {
        ec = watch_(std::string_view(room, n));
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
  bool grow_charge(std::size_t room) {
    if (charge_ == nullptr) return true;
    if (meter_ != nullptr) meter_->pause(BodyRateMeter::Clock::now());
    const bool grown = charge_->grow_to(held_() + room);
    if (meter_ != nullptr) meter_->resume(BodyRateMeter::Clock::now());
    return grown;
  }

  ByteStream& stream_;
  BodyBudget::Charge* charge_;
  HeldNow held_;
  ReadWatch watch_;
  BodyRateMeter* meter_;
  std::size_t bytes_read_ = 0;
};

std::string_view unparsed(const beast::flat_buffer& buffer) {
  return {static_cast<const char*>(buffer.data().data()), buffer.size()};
}

enum class After { next_request, close };

constexpr std::size_t body_read_size = 256 * 1024;
constexpr std::size_t idle_buffer_size = 16 * 1024;
constexpr std::size_t first_read_size = 512;

using Parser = http::request_parser<LargeStringBody>;
using SinkParser = http::request_parser<SinkBody>;
using SpillParser = http::request_parser<SpillBody>;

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

// The header as read, and what it holds once parsed.
struct HeaderRead {
  beast::error_code error;
  std::size_t wire_bytes = 0;  // the request line through the empty line
  std::size_t fields = 0;
  std::size_t cost() const { return parsed_header_cost(wire_bytes, fields); }
};

// Reads the request line and headers. Beast's own limit counts only what
// is still unparsed, which depends on how the bytes arrived; the limit
// here holds for the whole block, from the request line through the empty
// line. The fields are counted as each read arrives, before the parser
// sees it, so that it never makes a node for a field past the bound.
HeaderRead read_request_header(ByteStream& stream, beast::flat_buffer& buffer, Parser& parser,
                               const ConnectionLimits& limits, BodyBudget::Charge* charge) {
  HeaderFieldCount count;
  const std::size_t most_fields = field_limit(limits.header_bytes);
  const auto watch = [&](std::string_view bytes) -> beast::error_code {
    count.feed(bytes);
    if (count.fields() > most_fields) return http::error::header_limit;
    return {};
  };
  const std::size_t buffered = buffer.size();
  HeaderRead read;
  read.error = watch(unparsed(buffer));
  if (read.error) return read;
  BeastReader reader(stream, charge, [&buffer] { return buffer.size(); }, watch);
  read.error = read_guarded([&](beast::error_code& e) { http::read_header(reader, buffer, parser, e); });
  read.wire_bytes = buffered + reader.bytes_read() - buffer.size();
  read.fields = count.fields();
  if (!read.error && read.wire_bytes > limits.header_bytes) read.error = http::error::header_limit;
  return read;
}

// Refuses a Transfer-Encoding that leaves the body no knowable end, or that
// the service does not decode; nothing when the framing is known. HTTP/1.0
// has no transfer codings: one sent in such a request is a framing no
// HTTP/1.0 hop in front would have read the same way (nginx refuses it too).
std::optional<After> refuse_transfer_coding(ByteStream& stream, const Parser& parser, bool head) {
  std::vector<std::string_view> lines;
  const auto [first, last] = parser.get().equal_range(http::field::transfer_encoding);
  for (auto it = first; it != last; ++it) lines.push_back(it->value());
  const TransferCoding coding = transfer_coding(lines);
  if (coding != TransferCoding::none && parser.get().version() < 11) {
    return refuse(stream, 400, "400 Bad Request", head);
  }
  switch (coding) {
    case TransferCoding::none:
      return std::nullopt;
    case TransferCoding::chunked:
      // The parser frames by its own reading of the list: both must agree.
      if (parser.chunked()) return std::nullopt;
      return refuse(stream, 400, "400 Bad Request", head);
    case TransferCoding::unknown:
      return refuse(stream, 501, "501 Not Implemented", head);
    case TransferCoding::unframable:
      return refuse(stream, 400, "400 Bad Request", head);
  }
  return refuse(stream, 400, "400 Bad Request", head);
}

// Watches a chunked body's framing (see ChunkLineGuard); the trailer may
// take what the header left of the header limit and of the fields.
ReadWatch chunk_watch(ChunkLineGuard& guard) {
  return [&guard](std::string_view bytes) -> beast::error_code {
    switch (guard.feed(bytes)) {
      case ChunkLineGuard::Verdict::fine: return {};
      case ChunkLineGuard::Verdict::line_too_long: return http::error::bad_chunk;
      case ChunkLineGuard::Verdict::trailer_too_large: return http::error::header_limit;
    }
    return {};
  };
}

bool expects_continue(const Parser& parser) {
  const auto& header = parser.get();
  return header.version() == 11 && !parser.is_done() &&
         beast::iequals(header[http::field::expect], "100-continue");
}

// The request's one account with the budget, empty until its bytes arrive:
// its header as it arrives and then as parsed, its chunk lines and trailer,
// and its body, until it is answered.
std::optional<BodyBudget::Charge> charge_for_request(const ConnectionServices& services) {
  if (services.budget == nullptr) return std::nullopt;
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

// A body that stalled (below the least rate, or no byte for the read
// time-out) has given its charge back already; it is told so with 408 and,
// as it may still be sending, closed gracefully. One line says who it was.
After refuse_stalled_body(ByteStream& stream, const http::request_header<>& message, const std::string& peer,
                          const ConnectionServices& services) {
  services.log.warn(fmt::format("408 {} {} {}: request body stalled or below {} bytes/s; closed", peer,
                                std::string_view(message.method_string()), std::string_view(message.target()),
                                services.limits.body_rate.bytes_per_second));
  refuse(stream, 408, "408 Request Timeout", message.method() == http::verb::head);
  stream.shutdown_write();
  stream.drain_briefly();
  return After::close;
}

// What a request's body is read under, whether it goes to memory or to a
// route's sink: the chunk framing's bounds, and the least rate from its
// first byte on.
struct BodyWatch {
  BodyWatch(const Parser& parser, const HeaderRead& header, const ConnectionLimits& limits,
            const beast::flat_buffer& buffer)
      : guard(limits.header_bytes - std::min(header.wire_bytes, limits.header_bytes),
              field_limit(limits.header_bytes) - std::min(header.fields, field_limit(limits.header_bytes))) {
    if (parser.chunked()) watch = chunk_watch(guard);
    if (limits.body_rate.bytes_per_second > 0 && !parser.is_done()) {
      meter.emplace(limits.body_rate, BodyRateMeter::Clock::now());
      meter->record(buffer.size(), BodyRateMeter::Clock::now());
    }
  }
  BodyWatch(const BodyWatch&) = delete;
  BodyWatch& operator=(const BodyWatch&) = delete;

  // The framing of the part of the body read with the header.
  beast::error_code first(const Parser& parser, const beast::flat_buffer& buffer) const {
    return parser.is_done() ? beast::error_code() : watch(unparsed(buffer));
  }
  BodyRateMeter* rate() { return meter ? &*meter : nullptr; }

  ChunkLineGuard guard;
  ReadWatch watch = [](std::string_view) { return beast::error_code(); };
  std::optional<BodyRateMeter> meter;
};

// Gives a body that may pass its in-memory part a file on disk. One of
// known length takes its room on disk before its first byte is read (so the
// wait is not counted against its rate); a chunked one when it passes that
// part.
SpillBody::value_type prepared_spill(std::optional<std::uint64_t> announced, ByteStream& stream,
                                     const ConnectionServices& services) {
  SpillBody::value_type body;
  if (services.spill == nullptr || (announced && *announced <= body.memory_part)) return body;
  const BodySpill& spill = *services.spill;
  auto open = [&spill, &stream, announced] {
    return spill(announced, [&stream] { return stream.peer_gone(); });
  };
  if (!announced) {
    body.open = open;
    return body;
  }
  std::unique_ptr<SpilledBody> file = open();
  if (file && file->wants_body()) body.file = std::move(file);
  return body;
}

// The disk refused a spilled body's bytes: the request is answered 503,
// as for any other shortage of room, and closed.
After refuse_spill_failed(ByteStream& stream, const http::request_header<>& message, const std::string& peer,
                          const ConnectionServices& services) {
  services.log.warn(fmt::format("503 {} {} {}: request body could not be kept on disk; closed", peer,
                                std::string_view(message.method_string()), std::string_view(message.target())));
  refuse(stream, 503, "503 Service Unavailable", message.method() == http::verb::head);
  stream.shutdown_write();
  stream.drain_briefly();
  return After::close;
}

// A route that streams its bodies: the body goes to the route's sink as it
// arrives, through the read buffer alone, which is all the request's
// account holds besides its header. The sink bounds the body; when it
// refuses a piece, the route answers and the connection closes gracefully,
// the rest unread.
After serve_streamed(ByteStream& stream, beast::flat_buffer& buffer, Parser& head_parser, const RequestTarget& target,
                     const std::string& peer, const ConnectionServices& services, const BodySinkFactory& make_sink,
                     std::optional<BodyBudget::Charge>& charge, const HeaderRead& header) {
  const auto& head = head_parser.get();
  const bool body_pending = !head_parser.is_done();
  Request request{std::string(head.method_string()), target.path, target.raw_query, target.has_query, {}, true, peer,
                  [&stream] { return stream.peer_gone(); }, header_fields(head.base())};
  std::optional<std::uint64_t> announced;
  if (head_parser.content_length()) announced = *head_parser.content_length();
  request.body_sink = make_sink(request, announced);

  if (charge && !charge->grow_to(header.cost() + buffer.size())) return After::close;
  const bool continue_expected = expects_continue(head_parser);
  BodyWatch body(head_parser, header, services.limits, buffer);
  beast::error_code ec = body.first(head_parser, buffer);
  SinkParser parser(std::move(head_parser));
  parser.body_limit(boost::none);
  parser.get().body() = request.body_sink.get();
  if (!ec && !request.body_sink->wants_body()) ec = sink_refused;
  if (!ec && continue_expected) stream.write(std::string_view("HTTP/1.1 100 Continue\r\n\r\n"));
  if (body_pending) buffer.reserve(body_read_size);
  {
    BeastReader reader(stream, charge ? &*charge : nullptr, [&] { return header.cost() + buffer.size(); },
                       body.watch, body.rate());
    if (!ec) ec = read_guarded([&](beast::error_code& e) { http::read(reader, buffer, parser, e); });
  }
  if (ec == boost::system::errc::timed_out) {
    charge.reset();
    return refuse_stalled_body(stream, parser.get(), peer, services);
  }
  if (ec && ec != sink_refused && ec != http::error::partial_message) {
    return refuse_header_error(stream, ec, head.method() == http::verb::head);
  }
  // Only the header is held while the route answers.
  if (charge && !charge->settle(header.cost())) return After::close;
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
  const ConnectionLimits& limits = services.limits;
  Parser parser;
  parser.header_limit(static_cast<std::uint32_t>(limits.header_bytes));
  // The body's limit is the route's: set once the header names the route.
  parser.body_limit(boost::none);

  std::optional<BodyBudget::Charge> charge = charge_for_request(services);
  if (services.budget != nullptr && !charge) return After::close;
  BodyBudget::Charge* const account = charge ? &*charge : nullptr;
  const HeaderRead header = read_request_header(stream, buffer, parser, limits, account);
  // The method is known once the request line is read, also when a field
  // after it is refused.
  const bool head = parser.get().method() == http::verb::head;
  if (header.error) return refuse_header_error(stream, header.error, head);

  const std::string_view raw_target = parser.get().target();
  const std::optional<RequestTarget> target = parse_request_target(raw_target);
  const BodySinkFactory* sink =
      target ? services.router.body_sink_for(parser.get().method_string(), target->path) : nullptr;
  // A body announced over the limit is refused before anything else is
  // looked at, unless its route streams it and bounds it itself.
  if (sink == nullptr && parser.content_length() && *parser.content_length() > limits.body_bytes) {
    return refuse_body(stream, head);
  }
  if (!target) return refuse(stream, 400, "400 Bad Request", head);
  if (const std::optional<After> refused = refuse_transfer_coding(stream, parser, head)) return *refused;
  // A listener that takes no body refuses one unread.
  if (limits.body_bytes == 0 && !parser.is_done()) return refuse_body(stream, head);
  if (!services.router.admits(parser.get().method_string(), target->path,
                              parser.get()[http::field::authorization])) {
    return refuse_unadmitted(stream, parser, *target, peer, services);
  }
  if (sink != nullptr) return serve_streamed(stream, buffer, parser, *target, peer, services, *sink, charge, header);

  // The bytes of the body already read with the header are held already.
  if (charge && !charge->grow_to(header.cost() + buffer.size())) return After::close;

  if (expects_continue(parser)) stream.write(std::string_view("HTTP/1.1 100 Continue\r\n\r\n"));
  std::optional<std::uint64_t> announced;
  if (parser.content_length()) announced = *parser.content_length();
  SpillBody::value_type spill = prepared_spill(announced, stream, services);
  // Beast reads as much as the buffer has room for: give a body room for
  // large reads, instead of a few hundred bytes per system call.
  if (!parser.is_done()) buffer.reserve(body_read_size);
  BodyWatch body(parser, header, limits, buffer);
  beast::error_code ec = body.first(parser, buffer);
  SpillParser body_parser(std::move(parser));
  body_parser.body_limit(limits.body_bytes);
  body_parser.get().body() = std::move(spill);
  // A spilled body holds disk, not memory, until it is complete.
  const auto held = [&] { return header.cost() + body_parser.get().body().memory_bytes() + buffer.size(); };
  {
    BeastReader reader(stream, account, held, body.watch, body.rate());
    if (!ec) ec = read_guarded([&](beast::error_code& e) { http::read(reader, buffer, body_parser, e); });
  }
  bool body_complete = true;
  if (ec == http::error::body_limit) return refuse_body(stream, head);
  if (ec == boost::system::errc::timed_out) {
    charge.reset();
    return refuse_stalled_body(stream, body_parser.get(), peer, services);
  }
  if (ec == spill_failed) return refuse_spill_failed(stream, body_parser.get(), peer, services);
  if (ec == http::error::partial_message) {
    body_complete = false;
  } else if (ec) {
    return refuse_header_error(stream, ec, head);
  }

  auto& message = body_parser.get();
  SpillBody::value_type& spilled = message.body();
  // The routes never look at an incomplete body: one on disk is not read back.
  if (!body_complete) spilled.file.reset();
  const std::size_t body_size = spilled.file ? spilled.file->size() : spilled.memory.size();
  // Held until the request is answered: what the routes make of the body
  // (the budget knows how much) comes from it.
  if (charge && !charge->settle(header.cost() + services.budget->held_for_body(body_size))) {
    return After::close;
  }
  if (spilled.file) {
    support::reserve_large(spilled.memory, body_size);
    const bool read_back = spilled.file->read_back(spilled.memory);
    spilled.file.reset();
    if (!read_back) return refuse_spill_failed(stream, message, peer, services);
  }
  const ReplyFraming framing{message.version() == 11, message.keep_alive() && body_complete,
                             message.method() == http::verb::head};
  const std::string method(message.method_string());
  if (method == "OPTIONS" && raw_target == "*") {
    bool keep_alive = false;
    answer_options_star(stream, framing, keep_alive);
    return keep_alive ? After::next_request : After::close;
  }

  Request request{method,          target->path,         target->raw_query, target->has_query,
                  std::move(spilled.memory), body_complete, peer, [&stream] { return stream.peer_gone(); },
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
