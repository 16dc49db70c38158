/*
 * Splits the header lines at commas into one flat list of codings, then judges that list by where
 * chunked stands in it.
 */
#include "shell/transfer_coding.hpp"

#include <boost/beast/core/string.hpp>

namespace silk::shell {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The codings of all lines as one list; empty elements are no coding.
std::vector<std::string_view> codings(const std::vector<std::string_view>& lines) {
  // Holds views into the caller's text, so the list must not outlive it.
  std::vector<std::string_view> list;
  for (std::string_view line : lines) {
    for (;;) {
      const std::size_t comma = line.find(',');
      // Without a comma, substr(0, npos) takes the whole rest, so the last element is kept before
      // the loop ends.
      if (const std::string_view coding = trimmed(line.substr(0, comma)); !coding.empty()) list.push_back(coding);
      if (comma == std::string_view::npos) break;
      line.remove_prefix(comma + 1);
    }
  }
  return list;
}

}  // namespace

TransferCoding transfer_coding(const std::vector<std::string_view>& lines) {
  if (lines.empty()) return TransferCoding::none;
  const std::vector<std::string_view> list = codings(lines);
  if (list.empty()) return TransferCoding::unframable;
  const auto is_chunked = [](std::string_view coding) { return boost::beast::iequals(coding, "chunked"); };
  // Checks each element but the last: "chunked, gzip" and "chunked, chunked" stop here, while
  // "gzip, chunked" passes and ends as unknown.
  for (std::size_t k = 0; k + 1 < list.size(); ++k) {
    if (is_chunked(list[k])) return TransferCoding::unframable;
  }
  if (!is_chunked(list.back())) return TransferCoding::unframable;
  return list.size() == 1 ? TransferCoding::chunked : TransferCoding::unknown;
}

}  // namespace silk::shell
