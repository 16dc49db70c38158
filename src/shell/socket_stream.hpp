// A ByteStream over a connected TCP socket, which it owns.
#pragma once

#include "shell/byte_stream.hpp"
#include "support/unique_fd.hpp"

#include <atomic>
#include <chrono>

namespace silk::shell {

// How long a read waits for a byte, and a write for the peer to take one;
// zero waits for ever.
struct StreamTimeouts {
  std::chrono::milliseconds in_request{0};
  std::chrono::milliseconds between_requests{0};
  // Once this is set (the stop has begun), a read inside a request that
  // gets no byte for a second is cut off (without an answer): a stalled
  // request does not hold the stop for its whole grace.
  const std::atomic<bool>* stopping = nullptr;
  std::chrono::milliseconds write{0};
};

class SocketStream final : public ByteStream {
 public:
  explicit SocketStream(support::UniqueFd socket, StreamTimeouts timeouts = {})
      : socket_(std::move(socket)), timeouts_(timeouts) {}
  SocketStream(SocketStream&&) = default;

  std::size_t read_some(char* buffer, std::size_t size, std::error_code& error) override;
  bool write(std::span<const std::string_view> parts) override;
  void shutdown_write() override;
  void drain_briefly() override;
  void enter(ReadPhase phase) override { phase_ = phase; }
  void read_by(std::chrono::steady_clock::time_point deadline) override { read_deadline_ = deadline; }
  bool peer_gone() const override;
  using ByteStream::write;

 private:
  std::size_t read_within(char* buffer, std::size_t size, std::error_code& error);

  support::UniqueFd socket_;
  StreamTimeouts timeouts_;
  ReadPhase phase_ = ReadPhase::between_requests;
  std::chrono::steady_clock::time_point read_deadline_ = std::chrono::steady_clock::time_point::max();
};

}  // namespace silk::shell
