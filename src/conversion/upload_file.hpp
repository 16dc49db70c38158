// The /v1/ bodies on disk: each body is written to an upload file of its own
// as it arrives, and what all of them hold at once stays within the disk
// budget. A body of known length takes its room before its first byte, in
// arrival order (first come, first served, like the job slots); a chunked
// body takes room as it grows. A body larger than the whole budget, or than
// the largest body taken, is refused at once, and so is a write the disk
// refuses: the file is then removed and the route answers.
#pragma once

#include "shell/spilled_body.hpp"
#include "shell/metrics.hpp"
#include "support/fifo_semaphore.hpp"
#include "support/unique_fd.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace silk::conversion {

enum class UploadRefusal {
  too_large,        // over the largest body taken
  over_budget,      // larger than the whole disk budget
  disk_failed,      // the disk refused a write (full, most likely)
  service_ending,   // the budget was closed while the body waited
};

class UploadDisk;

class UploadFile final : public shell::SpilledBody {
 public:
  UploadFile(const UploadFile&) = delete;
  UploadFile& operator=(const UploadFile&) = delete;
  // Removes the file unless a job took it over (renamed it away).
  ~UploadFile() override;

  bool write(std::string_view bytes) override;
  bool wants_body() const override { return !refusal_; }
  bool read_back(std::string& body) const override;
  bool may_hold(std::uint64_t bytes) const override;

  const std::optional<UploadRefusal>& refusal() const { return refusal_; }
  // The text of a disk failure ("write ./upload-3.upload: no space left on device").
  const std::string& failure_text() const { return failure_text_; }
  const std::string& path() const { return path_; }
  std::uint64_t size() const override { return size_; }
  // The body's first bytes, for telling its format.
  std::string_view first_bytes() const { return first_bytes_; }

 private:
  friend class UploadDisk;
  UploadFile(UploadDisk& disk, std::string path, std::optional<support::FifoSemaphore::Hold> room);
  bool refuse(UploadRefusal refusal);
  void create();

  UploadDisk& disk_;
  const std::string path_;
  std::optional<support::FifoSemaphore::Hold> room_;
  support::UniqueFd file_;
  std::uint64_t size_ = 0;
  std::string first_bytes_;
  std::optional<UploadRefusal> refusal_;
  std::string failure_text_;
};

class UploadDisk {
 public:
  // `budget_bytes` 0: no bound but the largest body.
  UploadDisk(std::uint64_t budget_bytes, std::uint64_t largest_body);

  // The sink of one body of `announced` bytes (none: chunked); waits for
  // room while the budget is full, until `client_gone`. Never null.
  std::unique_ptr<UploadFile> open(std::optional<std::uint64_t> announced, const std::function<bool()>& client_gone);
  // The same, as the connection spills a JSON body past its in-memory part.
  shell::BodySpill spill();
  // At the very end: turns away bodies waiting for room and removes every
  // upload file still there.
  void end();

  std::uint64_t largest_body() const { return largest_body_; }
  // Bytes of the bodies on disk now (as charged), and bodies waiting for room.
  const std::atomic<std::int64_t>& bytes_held() const { return bytes_held_; }
  const std::atomic<std::int64_t>& waiting() const { return waiting_; }

 private:
  friend class UploadFile;
  void forget(const std::string& path);

  std::atomic<std::int64_t> bytes_held_{0};
  std::atomic<std::int64_t> waiting_{0};
  const std::uint64_t budget_;
  const std::uint64_t largest_body_;
  support::FifoSemaphore room_;
  std::atomic<std::uint64_t> next_number_{0};
  std::mutex mutex_;
  std::set<std::string> paths_;
};

// silkbridge_upload_disk_bytes_held, silkbridge_upload_disk_waiting and the
// budget, silkbridge_upload_disk_budget_bytes.
void register_upload_gauges(shell::MetricRegistry& registry, const UploadDisk& disk, std::uint64_t budget_bytes);

}  // namespace silk::conversion
