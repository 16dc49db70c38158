// The host part of the peer address, split like Go's net.SplitHostPort.
#include "shell/client_address.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

namespace silk::shell {
namespace {

// Checks how client_address cuts a peer address down to its host, with tables of peer and expected
// host that all run through expect_hosts. A text that splits gives the host without port or
// brackets, and one that does not comes back whole. White space around it goes in both cases.
struct AddressCase {
  std::string_view peer;
  std::string_view host;
};

void expect_hosts(std::initializer_list<AddressCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer);
    EXPECT_EQ(client_address(c.peer), c.host);
  }
}

// The port may be empty, and so may the host: ":80" gives an empty text.
TEST(ClientAddress, ReturnsTheHostOfAHostPortPair) {
  expect_hosts({
      {"192.0.2.7:51000", "192.0.2.7"},
      {"[::1]:5000", "::1"},
      {"[fe80::1%lo]:80", "fe80::1%lo"},
      {"[::ffff:192.0.2.7]:443", "::ffff:192.0.2.7"},
      {"1.2.3.4:", "1.2.3.4"},
      {"[::1]:", "::1"},
      {"localhost:80", "localhost"},
      {":80", ""},
      {"[]:80", ""},
  });
}

TEST(ClientAddress, TrimsAsciiWhiteSpace) {
  expect_hosts({
      {"  192.0.2.7:51000\r\n", "192.0.2.7"},
      {"\t\v\f[::1]:5000 ", "::1"},
      {" ::1 ", "::1"},
      {"   ", ""},
      {"", ""},
  });
}

// Without brackets a second colon makes the split ambiguous, so "fe80::1:80" stays whole. Stray or
// unmatched brackets prevent it too, even in the port.
TEST(ClientAddress, ReturnsUnsplittableTextTrimmedButUnchanged) {
  expect_hosts({
      {"192.0.2.7", "192.0.2.7"},
      {"::1", "::1"},
      {"fe80::1:80", "fe80::1:80"},
      {" [::1:80 ", "[::1:80"},
      {"[::1]", "[::1]"},
      {"[::1]x:80", "[::1]x:80"},
      {"[::1]:80:90", "[::1]:80:90"},
      {"[a]b]:80", "[a]b]:80"},
      {"[[::1]]:80", "[[::1]]:80"},
      {"a[b:80", "a[b:80"},
      {"a]b:80", "a]b:80"},
      {"[::1]:8]0", "[::1]:8]0"},
  });
}

}  // namespace
}  // namespace silk::shell
