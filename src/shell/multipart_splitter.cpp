// The splitter keeps at most a delimiter's length of content back between
// pieces (it may be the start of the next delimiter) and one header block.
// The body is taken to start with a line break, so that a delimiter at its
// very start is found like every later one.
#include "shell/multipart_splitter.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "support/posix_io.hpp"

namespace silk::shell {
namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::size_t kMostBoundaryBytes = 70;        // RFC 2046
constexpr std::size_t kMostDelimiterLineBytes = 256;  // transport padding after a delimiter
constexpr std::size_t kReadPieceBytes = 64 * 1024;

// Goes through unsigned char because std::tolower is undefined for a negative char, which a byte
// of 0x80 or more can be.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Strips spaces and tabs only, so a stray line break inside a value stays and can still make a
// comparison fail. The result is a view into the caller's text.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool boundary_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

// Header parameters "; name=value" or "; name=\"quoted \\\" value\"", names in
// lower case; false when one is malformed.
bool parse_parameters(std::string_view text, std::vector<std::pair<std::string, std::string>>& params) {
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ';' || text[at] == ' ' || text[at] == '\t')) ++at;
    // A trailing ";" or blank is accepted, while a name with no "=" after it is malformed.
    if (at == text.size()) break;
    const std::size_t equals = text.find('=', at);
    if (equals == std::string_view::npos) return false;
    const std::string name = lower(trimmed(text.substr(at, equals - at)));
    at = equals + 1;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    std::string value;
    // A quoted value may hold ";" and must be closed before the text ends. Thus "a\"b" gives a"b,
    // while "C:\dir" keeps its backslash because d is neither a quote nor a backslash.
    if (at < text.size() && text[at] == '"') {
      for (++at;; ++at) {
        if (at >= text.size()) return false;
        if (text[at] == '"') break;
        // Browsers leave backslashes of Windows paths alone: one escapes only a quote or itself.
        if (text[at] == '\\' && at + 1 < text.size() && (text[at + 1] == '"' || text[at + 1] == '\\')) ++at;
        value.push_back(text[at]);
      }
      ++at;
    } else {
      // With no further ";" find gives npos, and std::min turns that into the end of the text.
      const std::size_t end = std::min(text.find(';', at), text.size());
      value = std::string(trimmed(text.substr(at, end - at)));
      at = end;
    }
    params.emplace_back(name, std::move(value));
  }
  return true;
}

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out a new fault
// without a text. The return after it serves values outside the enum.
std::string_view fault_text(MultipartFault fault) {
  switch (fault) {
    case MultipartFault::no_boundary: return "multipart/form-data without a valid boundary";
    case MultipartFault::malformed: return "malformed multipart body";
    case MultipartFault::too_many_parts: return "too many parts";
    case MultipartFault::header_too_large: return "a part's header is too large";
    case MultipartFault::not_form_data: return "a part without Content-Disposition: form-data";
    case MultipartFault::cut_short: return "the body ends before its closing delimiter";
    case MultipartFault::write_failed: return "a part could not be stored";
    case MultipartFault::read_failed: return "the body could not be read";
  }
  return "malformed multipart body";
}

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  const std::size_t semicolon = content_type.find(';');
  // Without a ";" the substr takes the whole value, so the type is compared correctly before the
  // missing parameters are refused.
  if (lower(trimmed(content_type.substr(0, semicolon))) != "multipart/form-data") return std::nullopt;
  if (semicolon == std::string_view::npos) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> params;
  if (!parse_parameters(content_type.substr(semicolon), params)) return std::nullopt;
  // The first boundary parameter counts when there are several. Names compare in lower case, but
  // the boundary itself keeps its case, since it must match the body byte for byte.
  const auto found = std::find_if(params.begin(), params.end(), [](const auto& p) { return p.first == "boundary"; });
  if (found == params.end()) return std::nullopt;
  const std::string& boundary = found->second;
  // A space is allowed inside a boundary but not at its end, where it could not be told from the
  // padding after a delimiter.
  if (boundary.empty() || boundary.size() > kMostBoundaryBytes || boundary.back() == ' ') return std::nullopt;
  if (!std::all_of(boundary.begin(), boundary.end(), boundary_char)) return std::nullopt;
  return boundary;
}

// The boundary is taken as given; multipart_boundary is what checks it. With the boundary "x7" the
// delimiter is "\r\n--x7", 6 bytes, so at most 5 bytes are held back while searching.
MultipartSplitter::MultipartSplitter(std::string boundary, std::filesystem::path folder, MultipartLimits limits)
    : delimiter_("\r\n--" + boundary), folder_(std::move(folder)), limits_(limits), buffered_(kLineBreak) {}

void MultipartSplitter::feed(std::span<const char> piece) {
  if (fault_ || step_ == Step::epilogue) return;
  buffered_.append(piece.data(), piece.size());
  // One piece may hold several parts, so steps run until one needs more bytes or the body is over.
  // Each step that returns true has removed bytes from the buffer, so the loop ends.
  while (!fault_ && advance()) {
  }
}

// The steps run from preamble to after_delimiter, headers and content, then back to
// after_delimiter for each further part. Only the closing delimiter leads to epilogue, where later
// bytes are dropped.
bool MultipartSplitter::advance() {
  switch (step_) {
    case Step::preamble: return find_first_delimiter();
    case Step::after_delimiter: return read_delimiter_end();
    case Step::headers: return read_headers();
    case Step::content: return read_content();
    case Step::epilogue: buffered_.clear(); return false;
  }
  return false;
}

bool MultipartSplitter::find_first_delimiter() {
  const std::size_t found = buffered_.find(delimiter_);
  if (found == std::string::npos) {
    // The preamble is dropped as it comes, all but what may start a delimiter.
    if (buffered_.size() >= delimiter_.size()) buffered_.erase(0, buffered_.size() - delimiter_.size() + 1);
    return false;
  }
  // The delimiter goes, but what follows it stays, since "--" or a line break there decides the
  // next step.
  buffered_.erase(0, found + delimiter_.size());
  step_ = Step::after_delimiter;
  return true;
}

bool MultipartSplitter::read_delimiter_end() {
  // Two bytes are needed to tell the closing "--" from the end of an ordinary delimiter line.
  if (buffered_.size() < 2) return false;
  if (buffered_.compare(0, 2, "--") == 0) {
    step_ = Step::epilogue;
    buffered_.clear();
    return false;
  }
  const std::size_t line_end = buffered_.find(kLineBreak);
  if (line_end == std::string::npos) {
    // Bounds the buffer while no line break comes, as no other limit applies in this step.
    if (buffered_.size() > kMostDelimiterLineBytes) fail(MultipartFault::malformed);
    return false;
  }
  // Only padding may follow the boundary. With the boundary "x7", a line "--x78" matches the
  // delimiter but leaves "8", and the body is refused.
  if (!trimmed(std::string_view(buffered_).substr(0, line_end)).empty()) {
    fail(MultipartFault::malformed);
    return false;
  }
  buffered_.erase(0, line_end + kLineBreak.size());
  step_ = Step::headers;
  return true;
}

bool MultipartSplitter::read_headers() {
  std::size_t end = 0;
  std::size_t skip = 0;
  // With no header lines, the blank line comes right after the delimiter line, so "\r\n\r\n" would
  // not be found at its place. Here end stays 0, and start_part then refuses the part for its
  // missing Content-Disposition.
  if (buffered_.compare(0, kLineBreak.size(), kLineBreak) == 0) {
    skip = kLineBreak.size();  // an empty header block
  } else if ((end = buffered_.find("\r\n\r\n")) != std::string::npos) {
    // The block passed on ends before its last line break, while skip also covers the blank line:
    // 40 bytes of headers give end 40 and skip 44.
    skip = end + 4;
  } else {
    if (buffered_.size() > limits_.most_header_bytes) fail(MultipartFault::header_too_large);
    return false;
  }
  // Needed besides the check above: a block that arrives whole in one piece never passes through
  // the waiting branch.
  if (end > limits_.most_header_bytes) {
    fail(MultipartFault::header_too_large);
    return false;
  }
  // The headers are a view into the buffer, so they must be parsed and copied into the part before
  // the erase below.
  if (!start_part(std::string_view(buffered_).substr(0, end))) return false;
  buffered_.erase(0, skip);
  step_ = Step::content;
  return true;
}

// Parses one header block, opens the part's file and adds the part. Since fail() clears the buffer
// that the headers point into, each failure returns at once.
bool MultipartSplitter::start_part(std::string_view headers) {
  // Checked before a file is created: with a limit of 32, the 33rd part fails and leaves no file.
  if (parts_.size() == limits_.most_parts) {
    fail(MultipartFault::too_many_parts);
    return false;
  }
  FormPart part;
  bool form_data = false;
  while (!headers.empty()) {
    // The last line has no line break of its own, so both the line and the removal after it are
    // clamped to what is left.
    const std::size_t line_end = std::min(headers.find(kLineBreak), headers.size());
    const std::string_view line = headers.substr(0, line_end);
    headers.remove_prefix(std::min(line_end + kLineBreak.size(), headers.size()));
    const std::size_t colon = line.find(':');
    // A line starting with a blank, the old way of continuing a header, is refused rather than
    // joined to the line before.
    if (colon == std::string_view::npos || colon == 0 || line[0] == ' ' || line[0] == '\t') {
      fail(MultipartFault::malformed);
      return false;
    }
    const std::string name = lower(trimmed(line.substr(0, colon)));
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (name == "content-type") part.content_type = std::string(value);
    if (name != "content-disposition") continue;
    const std::size_t semicolon = value.find(';');
    std::vector<std::pair<std::string, std::string>> params;
    if (lower(trimmed(value.substr(0, semicolon))) != "form-data" ||
        (semicolon != std::string_view::npos && !parse_parameters(value.substr(semicolon), params))) {
      fail(MultipartFault::not_form_data);
      return false;
    }
    form_data = true;
    // When a parameter is repeated, the last one counts. Moving the text is fine because a key can
    // match only one of the two names.
    for (auto& [key, text] : params) {
      if (key == "name") part.field_name = std::move(text);
      if (key == "filename") part.client_file_name = std::move(text);
    }
  }
  if (!form_data) {
    fail(MultipartFault::not_form_data);
    return false;
  }
  // The name comes from the part's position and never from the client, so a sent file name cannot
  // choose the path.
  part.path = folder_ / ("part-" + std::to_string(parts_.size() + 1));
  // O_EXCL makes the open fail when the name exists, so the folder must exist and hold no such
  // file from an earlier run. Mode 0600 gives no access to group or others.
  file_.reset(::open(part.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!file_) {
    fail(MultipartFault::write_failed);
    return false;
  }
  // Added only once its file is open, so while content is read the last part is the one file_
  // belongs to; write_content counts on that.
  parts_.push_back(std::move(part));
  return true;
}

bool MultipartSplitter::read_content() {
  const std::size_t found = buffered_.find(delimiter_);
  if (found == std::string::npos) {
    // All but what may be the start of the next delimiter.
    const std::size_t keep = std::min(buffered_.size(), delimiter_.size() - 1);
    // With a 6-byte delimiter and 20 bytes buffered, 15 are written and 5 kept. A buffer of 5 or
    // fewer writes nothing and waits.
    if (write_content(std::string_view(buffered_).substr(0, buffered_.size() - keep))) {
      buffered_.erase(0, buffered_.size() - keep);
    }
    return false;
  }
  // The line break before the boundary is part of the delimiter, so it is not written to the part.
  // An empty part has the delimiter at 0 and leaves an empty file.
  if (!write_content(std::string_view(buffered_).substr(0, found))) return false;
  file_.reset();
  buffered_.erase(0, found + delimiter_.size());
  step_ = Step::after_delimiter;
  return true;
}

bool MultipartSplitter::write_content(std::string_view bytes) {
  if (bytes.empty()) return true;
  if (!support::write_all(file_.get(), bytes)) {
    fail(MultipartFault::write_failed);
    return false;
  }
  parts_.back().bytes += bytes.size();
  return true;
}

void MultipartSplitter::fail(MultipartFault fault) {
  // Closing the file can change errno, which the caller may want to read after a failed write.
  const int saved = errno;
  fault_ = fault;
  file_.reset();
  buffered_.clear();
  errno = saved;
}

// To be called once, after the last piece, because the parts are moved out. A body with no
// delimiter is malformed, while one that stops after a delimiter but before the closing one is cut
// short.
std::variant<std::vector<FormPart>, MultipartFault> MultipartSplitter::finish() {
  file_.reset();
  if (fault_) return *fault_;
  if (step_ == Step::preamble) return MultipartFault::malformed;
  if (step_ != Step::epilogue) return MultipartFault::cut_short;
  return std::move(parts_);
}

std::variant<std::vector<FormPart>, MultipartFault> split_multipart_file(const std::filesystem::path& body_file,
                                                                         std::string boundary,
                                                                         const std::filesystem::path& folder,
                                                                         MultipartLimits limits) {
  const support::UniqueFd body(::open(body_file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!body) return MultipartFault::read_failed;
  MultipartSplitter splitter(std::move(boundary), folder, limits);
  std::vector<char> piece(kReadPieceBytes);
  // Reads to the end of the file even after a fault, as feed() then ignores the pieces and
  // finish() reports it.
  while (true) {
    const ssize_t got = support::read_some(body.get(), piece.data(), piece.size());
    if (got < 0) return MultipartFault::read_failed;
    if (got == 0) break;
    splitter.feed(std::span<const char>(piece.data(), static_cast<std::size_t>(got)));
  }
  return splitter.finish();
}

}  // namespace silk::shell
