// A multipart/form-data body (RFC 7578) split into its parts as it streams
// by: each part's content goes straight to a file of its own in a folder the
// caller owns, so memory stays bounded by the pieces handed in and the one
// header block being read, whatever the body's size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/unique_fd.hpp"

namespace silk::shell {

struct MultipartLimits {
  std::size_t most_parts = 32;
  std::size_t most_header_bytes = 8192;  // one part's header block
};

struct FormPart {
  std::string field_name;
  // The client's file name as sent (bounded by the header limit), empty for a
  // plain field; safe_file_name makes it fit to show.
  std::string client_file_name;
  std::string content_type;  // as sent, empty when none
  std::filesystem::path path;  // the content, named by the splitter: part-1, part-2...
  std::uint64_t bytes = 0;
};

enum class MultipartFault {
  no_boundary,        // the Content-Type names none, or one RFC 2046 does not allow
  malformed,          // no opening delimiter, a bad delimiter line or header
  too_many_parts,     // more than MultipartLimits::most_parts
  header_too_large,   // a header block over MultipartLimits::most_header_bytes
  not_form_data,      // a part without Content-Disposition: form-data
  cut_short,          // the body ends before the closing delimiter
  write_failed,       // a part's file could not be written; errno is kept
  read_failed,        // the body's file could not be read; errno is kept
};

std::string_view fault_text(MultipartFault fault);

// The boundary of a multipart/form-data Content-Type, if it has a valid one.
std::optional<std::string> multipart_boundary(std::string_view content_type);

class MultipartSplitter {
 public:
  MultipartSplitter(std::string boundary, std::filesystem::path folder, MultipartLimits limits = {});

  // Takes the next piece of the body, of any size. After a fault, further
  // pieces are ignored and finish() reports it.
  void feed(std::span<const char> piece);
  // The parts, in order, once the whole body has been fed; or the first
  // fault. The files written stay for the caller to remove with its folder.
  std::variant<std::vector<FormPart>, MultipartFault> finish();

 private:
  enum class Step { preamble, after_delimiter, headers, content, epilogue };

  bool advance();  // one step on buffered bytes; false when it needs more
  bool find_first_delimiter();
  bool read_delimiter_end();
  bool read_headers();
  bool read_content();
  bool start_part(std::string_view headers);
  bool write_content(std::string_view bytes);
  void fail(MultipartFault fault);

  std::string delimiter_;  // "\r\n--" + boundary
  std::filesystem::path folder_;
  MultipartLimits limits_;
  Step step_ = Step::preamble;
  std::string buffered_;
  std::vector<FormPart> parts_;
  support::UniqueFd file_;
  std::optional<MultipartFault> fault_;
};

// Splits the body stored in `body_file`, read in pieces of 64 KiB.
std::variant<std::vector<FormPart>, MultipartFault> split_multipart_file(const std::filesystem::path& body_file,
                                                                         std::string boundary,
                                                                         const std::filesystem::path& folder,
                                                                         MultipartLimits limits = {});

}  // namespace silk::shell
