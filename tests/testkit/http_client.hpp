// A small blocking HTTP/1.x client for tests: well-formed requests, raw bytes,
// and responses parsed by Boost.Beast (so chunked bodies are decoded).
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace silk::testing {

struct HttpResponse {
  int status = 0;
  unsigned version = 11;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool chunked = false;

  bool has(const std::string& lower_name) const { return headers.count(lower_name) != 0; }
  std::string header(const std::string& lower_name) const;
};

class HttpConnection {
 public:
  explicit HttpConnection(const std::string& host = "127.0.0.1", int port = 9098);

  void send(std::string_view raw);
  // Sends what the peer takes of `raw`: the service may close before taking all.
  void send_what_is_taken(std::string_view raw);
  // Reads one response; `head` for the answer to a HEAD request.
  HttpResponse read_response(bool head = false);
  // A complete HTTP/1.1 request with Host and Content-Length.
  HttpResponse request(const std::string& method, const std::string& target,
                       const std::string& body = "",
                       const std::vector<std::pair<std::string, std::string>>& headers = {});
  // Reads until the peer closes; what arrived.
  std::string read_until_closed();
  // True when the peer closed the connection (reads end of stream).
  bool peer_closed();
  void close();
  boost::asio::ip::tcp::socket& socket() { return socket_; }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

// One POST on a fresh connection.
HttpResponse post(const std::string& target, const std::string& body);
// {"type":TYPE,"file":BASE64}
std::string conversion_body(const std::string& type, const std::string& file_base64);
std::string base64(std::string_view bytes);
std::string unbase64(std::string_view text);

}  // namespace silk::testing
