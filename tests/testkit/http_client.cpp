/*
 * Sends requests as bytes put together by hand and leaves the parsing of responses to Beast. A
 * connection's reads share `buffer_`: parsing one response may pull in bytes that follow it, and
 * these stay there for the next read. Calls block, and socket failures throw except where an error
 * code is taken or the raw send is used.
 */
#include "testkit/http_client.hpp"

#include "conversion/base64.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <stdexcept>
#include <sys/socket.h>

namespace silk::testing {

namespace http = boost::beast::http;
namespace net = boost::asio;

std::string HttpResponse::header(const std::string& lower_name) const {
  const auto found = headers.find(lower_name);
  return found == headers.end() ? std::string() : found->second;
}

HttpConnection::HttpConnection(const std::string& host, int port) : socket_(io_) {
  socket_.connect({net::ip::make_address(host), static_cast<unsigned short>(port)});
}

void HttpConnection::send(std::string_view raw) { net::write(socket_, net::buffer(raw.data(), raw.size())); }

void HttpConnection::send_what_is_taken(std::string_view raw) {
  while (!raw.empty()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error; a plain send would raise
    // SIGPIPE and by default end the test process.
    const ssize_t n = ::send(socket_.native_handle(), raw.data(), raw.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    raw.remove_prefix(static_cast<std::size_t>(n));
  }
}

HttpResponse HttpConnection::read_response(bool head) {
  http::response_parser<http::string_body> parser;
  // Without this, a body over Beast's default limit would end the read with an error.
  parser.body_limit(boost::none);
  parser.header_limit(1 << 20);
  // An answer to HEAD may announce a Content-Length yet carries no body, so the parser must not
  // wait for one.
  if (head) parser.skip(true);
  http::read(socket_, buffer_, parser);
  const auto& message = parser.get();
  HttpResponse response;
  response.status = static_cast<int>(message.result_int());
  response.version = message.version();
  response.chunked = message.chunked();
  for (const auto& field : message) {
    std::string name(field.name_string());
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A repeated field keeps only its last value, since each assignment replaces the one before.
    response.headers[name] = std::string(field.value());
  }
  response.body = message.body();
  return response;
}

HttpResponse HttpConnection::request(const std::string& method, const std::string& target,
                                     const std::string& body,
                                     const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string raw = fmt::format("{} {} HTTP/1.1\r\nHost: localhost:9098\r\n", method, target);
  for (const auto& [name, value] : headers) raw += fmt::format("{}: {}\r\n", name, value);
  // An empty POST still states its length as 0, while a GET without a body sends no
  // Content-Length.
  if (!body.empty() || method == "POST") raw += fmt::format("Content-Length: {}\r\n", body.size());
  raw += "\r\n";
  raw += body;
  send(raw);
  return read_response(method == "HEAD");
}

std::string HttpConnection::read_until_closed() {
  // Bytes already taken from the socket by an earlier response read come first.
  std::string text(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  buffer_.consume(buffer_.size());
  boost::system::error_code ec;
  char chunk[65536];
  for (;;) {
    const std::size_t n = socket_.read_some(net::buffer(chunk), ec);
    // End of stream and any other error both end the loop, keeping what came before.
    if (ec) break;
    text.append(chunk, n);
  }
  return text;
}

bool HttpConnection::peer_closed() {
  // Unread buffered bytes answer the question without touching the socket; otherwise the read
  // below blocks until a byte or an error arrives.
  if (buffer_.size() > 0) return false;
  boost::system::error_code ec;
  char byte = 0;
  socket_.read_some(net::buffer(&byte, 1), ec);
  return ec == net::error::eof || ec == net::error::connection_reset;
}

void HttpConnection::close() {
  boost::system::error_code ignored;
  socket_.close(ignored);
}

HttpResponse post(const std::string& target, const std::string& body) {
  HttpConnection connection;
  return connection.request("POST", target, body);
}

std::string conversion_body(const std::string& type, const std::string& file_base64) {
  // Doubled braces print as single ones. Nothing is escaped, so both values must already be fit
  // for a JSON string.
  return fmt::format(R"({{"type":"{}","file":"{}"}})", type, file_base64);
}

std::string base64(std::string_view bytes) { return conversion::encode_base64(bytes); }

std::string unbase64(std::string_view text) {
  std::string bytes;
  // A true result from the decoder means failure.
  if (conversion::decode_base64(text, bytes)) throw std::runtime_error("not base64");
  return bytes;
}

}  // namespace silk::testing
