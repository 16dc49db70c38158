#include "conversion/job.hpp"

#include "conversion/base64.hpp"
#include "conversion/job_files.hpp"
#include "conversion/reply_texts.hpp"

namespace silk::conversion {
namespace {

void remove_all(std::initializer_list<const std::string*> paths) {
  for (const std::string* path : paths) remove_file(*path);
}

// A multiple of 3, so that only the last piece can end in padding; 512 KiB of
// text each. Smaller pieces cost more in sends than they save.
constexpr std::size_t result_piece_bytes = 3 << 17;

// Replies with the base64 text of `bytes` a piece at a time: the text never
// needs a buffer of its whole size, and its start is on the way while the
// rest is encoded.
void reply_in_base64(std::string_view bytes, const Reply& reply) {
  std::string text;
  do {
    const std::string_view piece = bytes.substr(0, result_piece_bytes);
    bytes.remove_prefix(piece.size());
    encode_base64(piece, text);
    reply(text);
  } while (!bytes.empty());
}

}  // namespace

Job::Job(JobServices& services, const Reply& reply)
    : services_(services), reply_(reply), slot_(services.slots), lease_(services.registry, services.registry.acquire()) {}

std::string Job::path(std::string_view suffix) const { return job_file_path(lease_.name(), suffix); }

void Job::clear_leftovers(std::initializer_list<const std::string*> paths) const { remove_all(paths); }

bool Job::store_upload(const std::string& path, std::string_view bytes) const {
  if (const std::optional<std::string> error = conversion::write_upload(path, bytes)) {
    print(*error);
    reply_(reply_text::write_failed);
    remove_file(path);
    return false;
  }
  return true;
}

ToolOutcome Job::run(const ToolCall& call) { return services_.tools.run(call, lease_); }

void Job::fail(std::string_view message, std::initializer_list<const std::string*> paths,
               const ToolOutcome& outcome) const {
  reply_(message);
  remove_all(paths);
  print(*outcome.error + ": " + outcome.output);
}

void Job::finish(const std::string& result, std::string_view message,
                 std::initializer_list<const std::string*> paths) const {
  std::string bytes;
  if (read_whole_file(result, bytes)) {
    reply_in_base64(bytes, reply_);
  } else {
    reply_(message);
  }
  remove_all(paths);
}

}  // namespace silk::conversion
