// The byte stream under one HTTP connection. The socket implements it; tests
// implement it over strings, with faults where they want them.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>
#include <system_error>

namespace silk::shell {

// Which time-out the reads obey: the idle one between requests, or the read
// time-out inside a request (its header or its body).
enum class ReadPhase { between_requests, in_request };

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Reads at most `size` bytes, blocking until there is at least one.
  // Returns 0 at the end of the stream (the peer has gone, or the stream was
  // shut down), and 0 with `error` set on a failure; `std::errc::timed_out`
  // when no byte came within the time-out of the current phase, and
  // `std::errc::connection_aborted` when a stalled read was cut off by the
  // stop.
  virtual std::size_t read_some(char* buffer, std::size_t size, std::error_code& error) = 0;
  // Writes all parts, in order. False once the peer is gone.
  virtual bool write(std::span<const std::string_view> parts) = 0;
  // Sends end-of-stream to the peer but keeps reading possible.
  virtual void shutdown_write() = 0;
  // Reads and drops what the peer still sends, for a short while, so that a
  // refusal written before closing is not lost to a connection reset.
  virtual void drain_briefly() = 0;
  // The reads from now on obey the time-out of `phase`.
  virtual void enter(ReadPhase phase) { (void)phase; }
  // A read that has no byte by `deadline` (besides the phase's time-out)
  // fails with `std::errc::timed_out`, also when it is already past:
  // bytes already waiting are still read. `time_point::max()`: none.
  virtual void read_by(std::chrono::steady_clock::time_point deadline) { (void)deadline; }
  // True once the peer has closed the connection, or at least its sending
  // side: whatever it asked, it will read no answer.
  virtual bool peer_gone() const { return false; }

  bool write(std::string_view bytes) { return write(std::span<const std::string_view>(&bytes, 1)); }
};

}  // namespace silk::shell
