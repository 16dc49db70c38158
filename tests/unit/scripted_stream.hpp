// A ByteStream for unit tests: the peer's bytes arrive in the pieces the
// test chose, what is written is kept, and the Nth read or write can fail.
#pragma once

#include "shell/byte_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <regex>
#include <string>
#include <vector>

namespace silk::shell::test {

class ScriptedStream final : public ByteStream {
 public:
  // Each piece is what one read can return at most; after the last one the
  // peer has ended its side.
  explicit ScriptedStream(std::vector<std::string> pieces)
      : pieces_(pieces.begin(), pieces.end()) {
    std::erase(pieces_, std::string());
  }
  // `bytes` in pieces of `piece_size`.
  static ScriptedStream in_pieces(const std::string& bytes, std::size_t piece_size) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < bytes.size(); at += piece_size) pieces.push_back(bytes.substr(at, piece_size));
    return ScriptedStream(std::move(pieces));
  }

  // The read or write with this number (from 1) fails, and so do all after it.
  int failing_read = 0;
  int failing_write = 0;
  // What a failing read reports.
  std::errc read_failure = std::errc::connection_reset;

  std::size_t read_some(char* buffer, std::size_t size, std::error_code& error) override {
    ++reads_;
    phases_.push_back(phase_);
    if (read_failed(reads_)) {
      error = std::make_error_code(read_failure);
      return 0;
    }
    if (pieces_.empty()) return 0;
    std::string& piece = pieces_.front();
    const std::size_t n = std::min(size, piece.size());
    std::memcpy(buffer, piece.data(), n);
    piece.erase(0, n);
    if (piece.empty()) pieces_.pop_front();
    consumed_ += n;
    return n;
  }

  bool write(std::span<const std::string_view> parts) override {
    ++writes_;
    if (failing_write > 0 && writes_ >= failing_write) return false;
    if (written_.empty()) consumed_before_answer_ = consumed_;
    for (std::string_view part : parts) written_.append(part);
    return true;
  }
  using ByteStream::write;

  void shutdown_write() override { write_shut_ = true; }
  void drain_briefly() override { drained_ = true; }
  void enter(ReadPhase phase) override { phase_ = phase; }

  const std::string& written() const { return written_; }
  int writes() const { return writes_; }
  // Bytes the server had read when it began to answer.
  std::size_t consumed_before_answer() const { return consumed_before_answer_; }
  std::size_t consumed() const { return consumed_; }
  bool write_shut() const { return write_shut_; }
  bool drained() const { return drained_; }
  // The phase each read was made in.
  const std::vector<ReadPhase>& read_phases() const { return phases_; }

 private:
  bool read_failed(int read) const { return failing_read > 0 && read >= failing_read; }

  std::deque<std::string> pieces_;
  ReadPhase phase_ = ReadPhase::between_requests;
  std::vector<ReadPhase> phases_;
  std::string written_;
  int reads_ = 0;
  int writes_ = 0;
  std::size_t consumed_ = 0;
  std::size_t consumed_before_answer_ = 0;
  bool write_shut_ = false;
  bool drained_ = false;
};

// The wire text with the Date value replaced by "D".
inline std::string without_date(const std::string& wire) {
  static const std::regex date("\r\nDate: [^\r]*\r\n");
  return std::regex_replace(wire, date, "\r\nDate: D\r\n");
}

}  // namespace silk::shell::test
