// A ByteStream over a connected TCP socket, which it owns.
#pragma once

#include "shell/byte_stream.hpp"
#include "support/unique_fd.hpp"

namespace silk::shell {

class SocketStream final : public ByteStream {
 public:
  explicit SocketStream(support::UniqueFd socket) : socket_(std::move(socket)) {}
  SocketStream(SocketStream&&) = default;

  std::size_t read_some(char* buffer, std::size_t size, std::error_code& error) override;
  bool write(std::span<const std::string_view> parts) override;
  void shutdown_write() override;
  void drain_briefly() override;
  using ByteStream::write;

 private:
  support::UniqueFd socket_;
};

}  // namespace silk::shell
