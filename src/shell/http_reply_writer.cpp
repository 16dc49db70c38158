#include "shell/http_reply_writer.hpp"

#include "shell/content_sniff.hpp"
#include "shell/http_date.hpp"
#include "shell/http_status.hpp"

#include <fmt/format.h>

#include <array>
#include <strings.h>

namespace silk::shell {
namespace {

constexpr std::size_t sniff_length = 512;

bool body_allowed(int status) { return status >= 200 && status != 204 && status != 304; }

std::string status_line(bool http11, int status) {
  return fmt::format("{} {} {}\r\n", http11 ? "HTTP/1.1" : "HTTP/1.0", status, reason_phrase(status));
}

}  // namespace

HttpReplyWriter::HttpReplyWriter(ByteStream& stream, ReplyFraming framing)
    : stream_(stream), framing_(framing), keep_alive_(framing.client_keep_alive) {}

void HttpReplyWriter::set_header(std::string_view name, std::string_view value) {
  headers_.emplace_back(name, value);
}

void HttpReplyWriter::begin(int status) { status_ = status; }

std::string HttpReplyWriter::header_block(std::string_view body_start,
                                          std::string_view framing_header) {
  std::string block = status_line(framing_.http11, status_);
  bool has_type = false;
  for (const auto& [name, value] : headers_) {
    has_type = has_type || strcasecmp(name.c_str(), "Content-Type") == 0;
    block.append(name).append(": ").append(value).append("\r\n");
  }
  if (!has_type && !body_start.empty() && body_allowed(status_)) {
    block.append("Content-Type: ")
        .append(sniff_content_type(body_start.substr(0, sniff_length)))
        .append("\r\n");
  }
  block.append("Date: ").append(http_date_now()).append("\r\n");
  block.append(framing_header);
  if (framing_.http11 && !keep_alive_) block.append("Connection: close\r\n");
  if (!framing_.http11 && keep_alive_) block.append("Connection: keep-alive\r\n");
  block.append("\r\n");
  return block;
}

void HttpReplyWriter::send(std::span<const std::string_view> parts) {
  if (failed_) return;
  // A client that is gone, or took no byte for the write time-out, gets
  // nothing more on this connection.
  if (!stream_.write(parts)) {
    failed_ = true;
    keep_alive_ = false;
  }
}

bool HttpReplyWriter::length_set() const {
  for (const auto& [name, value] : headers_) {
    if (strcasecmp(name.c_str(), "Content-Length") == 0) return true;
  }
  return false;
}

void HttpReplyWriter::start_streaming(std::string_view bytes) {
  streaming_ = true;
  // A handler that stated the length sends exactly that many bytes, as
  // they come, without chunks (or abandons the answer).
  if (length_set()) {
    length_set_ = true;
    const std::string head = header_block(held_, "");
    const std::array<std::string_view, 3> parts{head, held_, bytes};
    send(parts);
    held_.clear();
    return;
  }
  // The held bytes and the new ones go out as they are (a reply can be
  // megabytes); only the start that sniffing reads is put together.
  const std::string held = std::move(held_);
  const std::string body_start = held + std::string(bytes.substr(0, sniff_length));
  if (framing_.http11) {
    const std::string head = header_block(body_start, "Transfer-Encoding: chunked\r\n");
    const std::string size = fmt::format("{:x}\r\n", held.size() + bytes.size());
    const std::array<std::string_view, 5> parts{head, size, held, bytes, "\r\n"};
    send(parts);
  } else {
    keep_alive_ = false;
    const std::string head = header_block(body_start, "");
    const std::array<std::string_view, 3> parts{head, held, bytes};
    send(parts);
  }
}

void HttpReplyWriter::write(std::string_view bytes) {
  // A 1xx, 204 or 304 answer has no body, however much a handler writes.
  if (bytes.empty() || !body_allowed(status_)) return;
  if (streaming_) {
    if (framing_.http11 && !length_set_) {
      const std::string size = fmt::format("{:x}\r\n", bytes.size());
      const std::array<std::string_view, 3> parts{size, bytes, "\r\n"};
      send(parts);
    } else {
      send(std::span<const std::string_view>(&bytes, 1));
    }
  } else if (held_.size() + bytes.size() <= held_bytes || framing_.head) {
    held_.append(bytes);
  } else {
    start_streaming(bytes);
  }
}

void HttpReplyWriter::end() {
  if (streaming_) {
    if (framing_.http11 && !length_set_) send(std::array<std::string_view, 1>{"0\r\n\r\n"});
    return;
  }
  const bool with_body = body_allowed(status_);
  // A HEAD answer may only state the length a GET would get; when the
  // handler wrote nothing for HEAD that length is unknown, so none is sent.
  const bool length_known = !(framing_.head && held_.empty()) && !length_set();
  const std::string length = with_body && length_known
                                 ? fmt::format("Content-Length: {}\r\n", held_.size())
                                 : std::string();
  const std::string head = header_block(held_, length);
  if (framing_.head || !with_body) {
    send(std::array<std::string_view, 1>{head});
  } else {
    send(std::array<std::string_view, 2>{head, held_});
  }
}

void HttpReplyWriter::abandon() {
  // Held bytes are never sent, and a streamed answer lacks its last chunk
  // (or, close-delimited, ends early while the header promised nothing).
  failed_ = true;
  keep_alive_ = false;
}

std::string server_refusal(int status, std::string_view body) {
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nDate: {}\r\n"
      "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
      status, reason_phrase(status), http_date_now(), body.size(), body);
}

}  // namespace silk::shell
