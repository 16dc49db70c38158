// A ByteStream over a connected TCP socket.
#pragma once

#include "shell/byte_stream.hpp"

namespace silk::shell {

class SocketStream final : public ByteStream {
 public:
  explicit SocketStream(int fd) : fd_(fd) {}

  std::size_t read_some(char* buffer, std::size_t size, std::error_code& error) override;
  bool write(std::span<const std::string_view> parts) override;
  void shutdown_write() override;
  void drain_briefly() override;
  using ByteStream::write;

 private:
  int fd_;
};

}  // namespace silk::shell
