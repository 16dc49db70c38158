// Frames one answer on an HTTP/1.x connection.
//
// The first 2048 body bytes are held back. An answer that fits goes out after
// the handler with "Content-Length"; a longer one starts going out as soon as
// it overflows the buffer, chunked to HTTP/1.1 clients and close-delimited to
// HTTP/1.0 clients, unless the handler set its "Content-Length". Without a "Content-Type" one is sniffed from the body.
#pragma once

#include "shell/byte_stream.hpp"
#include "shell/reply_writer.hpp"

#include <string>
#include <utility>
#include <vector>

namespace silk::shell {

struct ReplyFraming {
  bool http11 = true;           // the request's version was 1.1 (else 1.0)
  bool client_keep_alive = true;  // the request allows another one after it
  bool head = false;              // a HEAD request: headers only
};

class HttpReplyWriter final : public ReplyWriter {
 public:
  static constexpr std::size_t held_bytes = 2048;

  HttpReplyWriter(ByteStream& stream, ReplyFraming framing);

  void set_header(std::string_view name, std::string_view value) override;
  void begin(int status) override;
  void write(std::string_view bytes) override;
  void end() override;
  void abandon() override;

  // After end(): whether the connection can carry another request.
  bool keep_alive() const { return keep_alive_ && !failed_; }

 private:
  std::string header_block(std::string_view body_start, std::string_view framing_header);
  void start_streaming(std::string_view bytes);
  bool length_set() const;
  void send(std::span<const std::string_view> parts);

  ByteStream& stream_;
  ReplyFraming framing_;
  std::vector<std::pair<std::string, std::string>> headers_;
  int status_ = 200;
  std::string held_;
  bool streaming_ = false;
  bool length_set_ = false;  // streaming with the handler's Content-Length
  bool keep_alive_;
  bool failed_ = false;
};

// A complete answer the server gives by itself (400, 413, 431): plain text
// body, connection closed afterwards.
std::string server_refusal(int status, std::string_view body);

}  // namespace silk::shell
