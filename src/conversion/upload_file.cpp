/*
 * Writes request bodies to files and charges their sizes to a shared disk budget. UploadDisk::open
 * picks a path, takes room for the announced size, waiting if it must, and returns an UploadFile
 * that is either ready for writing or already refused. Each write checks the limits, takes more
 * room where needed and then appends. A refusal is final: the file is closed and removed, and
 * later writes and read_back return false. Files refer back to their disk, also when destroyed, so
 * the disk must outlive them.
 */
#include "conversion/upload_file.hpp"

#include "conversion/input_audio.hpp"
#include "conversion/job_files.hpp"
#include "support/error_text.hpp"
#include "support/posix_io.hpp"

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace silk::conversion {

UploadFile::UploadFile(UploadDisk& disk, std::string path, std::optional<support::FifoSemaphore::Hold> room)
    : disk_(disk), path_(std::move(path)), room_(std::move(room)) {}

UploadFile::~UploadFile() {
  // Closed, removed, then forgotten: the path stays listed for end() until the file is gone. The
  // member room_ is destroyed after this body, so the hold outlasts the removal.
  file_ = support::UniqueFd();
  remove_file(path_);
  disk_.forget(path_);
}

// Returns false so that write() can pass it straight on. The hold on room is kept until the object
// is destroyed.
bool UploadFile::refuse(UploadRefusal refusal) {
  refusal_ = refusal;
  file_ = support::UniqueFd();
  remove_file(path_);
  return false;
}

void UploadFile::create() {
  // Numbering starts at 0 for each UploadDisk, so a file of this name may be left from an earlier
  // run; O_TRUNC empties it.
  file_ = support::UniqueFd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!file_) {
    // The text is built before refuse(), whose close and removal may change errno.
    failure_text_ = "open " + path_ + ": " + support::lower_case_error_text(errno);
    refuse(UploadRefusal::disk_failed);
  }
}

// Only compares with the limits; it takes no room. A size equal to a limit still fits.
bool UploadFile::may_hold(std::uint64_t bytes) const {
  return bytes <= disk_.largest_body_ && (disk_.budget_ == 0 || bytes <= disk_.budget_);
}

bool UploadFile::write(std::string_view bytes) {
  if (refusal_) return false;
  const std::uint64_t grown = size_ + bytes.size();
  // All checks come before the write, so a refused piece never reaches the disk. A body over both
  // limits is reported as too large, the same order as in open().
  if (grown > disk_.largest_body_) return refuse(UploadRefusal::too_large);
  if (disk_.budget_ != 0 && grown > disk_.budget_) return refuse(UploadRefusal::over_budget);
  // An announced body took its room in open(). A chunked one starts at 0 units, so a first piece
  // of 4096 bytes grows the hold to 4096.
  if (room_ && grown > room_->units() && !room_->grow_to(grown)) return refuse(UploadRefusal::service_ending);
  if (!support::write_all(file_.get(), bytes)) {
    failure_text_ = "write " + path_ + ": " + support::lower_case_error_text(errno);
    return refuse(UploadRefusal::disk_failed);
  }
  // Fills up across pieces, however small, and stops at input_sniff_bytes in total.
  if (first_bytes_.size() < input_sniff_bytes) {
    first_bytes_.append(bytes.substr(0, input_sniff_bytes - first_bytes_.size()));
  }
  // Advanced only after a complete write, so read_back can ask for exactly this many bytes.
  size_ = grown;
  return true;
}

bool UploadFile::read_back(std::string& body) const {
  if (refusal_) return false;
  // Opened anew because file_ is write-only; reading also starts at the first byte this way.
  const support::UniqueFd file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return false;
  const std::size_t start = body.size();
  // Appends to what the caller already has in `body`; a short or failed read restores its old
  // length.
  body.resize(start + size_);
  if (support::read_fully(file.get(), body.data() + start, size_) != static_cast<ssize_t>(size_)) {
    body.resize(start);
    return false;
  }
  return true;
}

shell::BodySpill UploadDisk::spill() {
  // The function holds a plain pointer to this disk and must not be called after it is gone.
  return [this](std::optional<std::uint64_t> announced,
                const std::function<bool()>& client_gone) -> std::unique_ptr<shell::SpilledBody> {
    return open(announced, client_gone);
  };
}

UploadDisk::UploadDisk(std::uint64_t budget_bytes, std::uint64_t largest_body)
    : budget_(budget_bytes), largest_body_(largest_body), room_(budget_bytes, {.held = &bytes_held_, .waiting = &waiting_}) {}

std::unique_ptr<UploadFile> UploadDisk::open(std::optional<std::uint64_t> announced,
                                             const std::function<bool()>& client_gone) {
  std::string path = "./upload-" + std::to_string(next_number_.fetch_add(1)) + ".upload";
  {
    // The path is listed before its file is created, so that end() can find it. The lock is
    // released before acquire(), which may wait, so other bodies can still come and go.
    std::lock_guard lock(mutex_);
    paths_.insert(path);
  }
  std::optional<support::FifoSemaphore::Hold> room;
  const std::uint64_t wanted = announced.value_or(0);
  const bool may_fit = wanted <= largest_body_ && (budget_ == 0 || wanted <= budget_);
  if (may_fit) {
    auto taken = room_.acquire(wanted, client_gone);
    if (auto* hold = std::get_if<support::FifoSemaphore::Hold>(&taken)) room.emplace(std::move(*hold));
  }
  // Made even for a body about to be refused: the caller reads the refusal from it, and its
  // destructor takes the path off the list.
  std::unique_ptr<UploadFile> file(new UploadFile(*this, std::move(path), std::move(room)));
  if (!may_fit) {
    file->refuse(wanted > largest_body_ ? UploadRefusal::too_large : UploadRefusal::over_budget);
  } else if (!file->room_) {
    // Whatever the reason acquire() gave no hold, the body is refused this way.
    file->refuse(UploadRefusal::service_ending);
  } else {
    file->create();  // an empty body is an empty file
  }
  return file;
}

void register_upload_gauges(shell::MetricRegistry& registry, const UploadDisk& disk, std::uint64_t budget_bytes) {
  registry.gauge("silkbridge_upload_disk_bytes_held",
                 "Bytes of /v1/ bodies on disk now, as charged to the disk budget.", disk.bytes_held());
  registry.gauge("silkbridge_upload_disk_waiting", "/v1/ bodies waiting for room on disk now.", disk.waiting());
  // The budget is fixed, so its sample returns a captured copy, while the gauges above are given
  // the disk's own counters.
  registry.sample({"silkbridge_upload_disk_budget_bytes", "Bytes /v1/ bodies may hold on disk at once (0: no bound).",
                   shell::SampleType::gauge, [budget_bytes] { return static_cast<double>(budget_bytes); }});
}

void UploadDisk::end() {
  // Closed before the lock is taken, as a body turned away will need the same mutex in forget().
  room_.close();
  std::lock_guard lock(mutex_);
  for (const std::string& path : paths_) {
    remove_file(path);
    std::error_code ignored;
    // The error code form does not throw on a file system error, so one failure does not stop the
    // loop.
    std::filesystem::remove_all(path + ".parts", ignored);
  }
}

void UploadDisk::forget(const std::string& path) {
  std::lock_guard lock(mutex_);
  paths_.erase(path);
}

}  // namespace silk::conversion
