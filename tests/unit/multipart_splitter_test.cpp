// Splitting multipart/form-data bodies into part files: real audio in parts,
// a body curl sent and bodies shaped as browsers write them, fed in pieces of
// every size, and bodies that break each rule or limit.
#include "shell/multipart_splitter.hpp"
#include "shell/safe_file_name.hpp"

#include "body_case.hpp"
#include "testkit/shared_samples.hpp"
#include "testkit/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace silk::shell {
namespace {

namespace fs = std::filesystem;
using silk::testing::read_file;
using silk::testing::sample_or;
using silk::testing::TempDir;
using silk::testing::write_file;

// Builds multipart/form-data bodies as strings, runs them through the splitter and checks the
// records it returns and the files it leaves in a folder. Part and form_body make bodies in the
// browsers' shape; split feeds a body in pieces of a chosen size and then asks for the result,
// which is a list of parts or a fault; fault_of turns either into one string that tables can
// compare. Repeating a body with other piece sizes shows whether a delimiter or header cut between
// two feeds is still recognised. The last tests cover boundaries taken from a content type and
// names given to output files.
struct Part {
  std::string headers;  // each line ending in CRLF
  std::string content;
};

// A body as a browser writes it: no preamble, CRLF everywhere.
std::string form_body(const std::string& boundary, const std::vector<Part>& parts) {
  std::string body;
  for (const Part& part : parts) {
    // The second CRLF is the blank line that ends the header block. It works only because each
    // header line brings its own CRLF; without that the last header would run into the content.
    body.append("--").append(boundary).append("\r\n").append(part.headers).append("\r\n").append(part.content);
    // This CRLF belongs to the delimiter that follows, not to the content, so it must not show up
    // in a stored part or its byte count.
    body.append("\r\n");
  }
  // With no parts the body is the closing delimiter alone, for example --xyz-- for the boundary
  // xyz.
  body.append("--").append(boundary).append("--\r\n");
  return body;
}

// Both names go in as given, without escaping, so a caller who wants a quote inside a name has to
// write its backslash.
std::string file_headers(const std::string& name, const std::string& file_name, const std::string& type) {
  std::string headers = "Content-Disposition: form-data; name=\"";
  headers.append(name).append("\"; filename=\"").append(file_name).append("\"\r\nContent-Type: ");
  headers.append(type).append("\r\n");
  return headers;
}

using Result = std::variant<std::vector<FormPart>, MultipartFault>;

Result split(const std::string& body, const std::string& boundary, const fs::path& folder, std::size_t piece,
             MultipartLimits limits = {}) {
  MultipartSplitter splitter(boundary, folder, limits);
  // The last piece is cut to what is left: a body of 10 bytes in pieces of 4 is fed as 4, 4 and 2.
  // A piece size of zero would never advance. The loop does not look for a fault between pieces,
  // so a fault met early must survive further feeding and come out of finish().
  for (std::size_t at = 0; at < body.size(); at += piece) {
    splitter.feed(std::span<const char>(body.data() + at, std::min(piece, body.size() - at)));
  }
  return splitter.finish();
}

std::string fault_of(const Result& result) {
  if (const auto* fault = std::get_if<MultipartFault>(&result)) return std::string(fault_text(*fault));
  // A success becomes a count, such as "parts: 4", which lets one table column hold either a
  // fault's text or the number of parts.
  return "parts: " + std::to_string(std::get<std::vector<FormPart>>(result).size());
}

TEST(MultipartSplitter, StoresEachPartByteForByteWhateverThePieces) {
  std::vector<std::string> contents;
  for (const char* name : {"silk/youthlin-hao.amr", "generated/en-2s-8000hz-1ch.wav", "generated/ru-6s-22050hz-1ch.mp3"}) {
    contents.push_back(sample_or(name, std::string(5000, '\x7f')));
  }
  // Content that looks like the start of a delimiter, but is not one.
  contents.push_back("x\r\n--WebKitFormBoundaryX\r\n--WebKitFormBoundaryx7MA4YWxkTrZu0gW\r\n-\r\n");
  // The boundary itself starts with four dashes, so its delimiter lines start with six. The
  // content above has the same name after only two dashes and must be kept as content.
  const std::string boundary = "----WebKitFormBoundaryx7MA4YWxkTrZu0gW";
  // The rows differ in how they write the same header: quoted and unquoted values, lower-case
  // header name, upper-case form-data, filename before name, a missing Content-Type, and an empty
  // file name with empty content.
  const std::vector<Part> parts = {
      {file_headers("file", "hao.amr", "application/octet-stream"), contents[0]},
      {file_headers("file", "C:\\voice\\8k %22quoted%22 \\\"escaped\\\".wav", "audio/wav"), contents[1]},
      {"Content-Disposition: form-data; name=\"file\"; filename=\"ru.mp3\"\r\n", contents[2]},
      {"content-disposition: FORM-DATA; filename=tricky.bin; name=note\r\n", contents[3]},
      {"Content-Disposition: form-data; name=\"empty\"; filename=\"\"\r\n", ""},
  };
  // The splitter must drop the text before the first delimiter and after the closing one. The
  // preamble ends in CRLF so that the first delimiter starts a line.
  const std::string body = "preamble to ignore\r\n" + form_body(boundary, parts) + "epilogue to ignore";
  // One feed of the whole body sets the plain case, and pieces of one byte cut through each
  // delimiter, CRLF and header.
  for (const std::size_t piece : {body.size(), std::size_t{1}, std::size_t{3}, std::size_t{41}, std::size_t{65536}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    TempDir folder;
    const Result result = split(body, boundary, folder.path(), piece);
    ASSERT_TRUE(std::holds_alternative<std::vector<FormPart>>(result)) << fault_of(result);
    const auto& got = std::get<std::vector<FormPart>>(result);
    ASSERT_EQ(got.size(), 5u);
    // Only a backslash before a quote is taken as an escape: \" becomes a plain quote, while the
    // backslashes of C:\voice and the %22 sequences stay as the client sent them.
    const std::string names[] = {"hao.amr", "C:\\voice\\8k %22quoted%22 \"escaped\".wav", "ru.mp3", "tricky.bin", ""};
    const std::string types[] = {"application/octet-stream", "audio/wav", "", "", ""};
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].client_file_name, names[i]);
      EXPECT_EQ(got[i].content_type, types[i]);
      // Parts are stored directly in the given folder, whatever path the client's file name seems
      // to carry.
      EXPECT_EQ(got[i].path.parent_path(), folder.path());
      // There are five parts but only four entries in contents, so the index check stands in for
      // the last part, which is expected to be empty.
      EXPECT_EQ(got[i].bytes, i < contents.size() ? contents[i].size() : 0u);
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing thousands of bytes of audio.
      EXPECT_TRUE(read_file(got[i].path) == (i < contents.size() ? contents[i] : "")) << "content differs";
    }
    EXPECT_EQ(got[3].field_name, "note");
  }
}

TEST(MultipartSplitter, ReadsABodyStoredInAFile) {
  // The shape curl -F 'a=@x.silk' -F 'b=@y.silk' writes: a boundary of
  // dashes and hex digits.
  const std::string boundary = "------------------------d74496d66958873e";
  TempDir folder;
  // form_body puts two dashes before the boundary, so two are taken off here and the delimiter
  // lines in the file read exactly like the string above.
  write_file(folder / "body", form_body(boundary.substr(2), {{file_headers("a", "x.silk", "application/octet-stream"), "one"},
                                                             {file_headers("b", "y.silk", "application/octet-stream"), "two"}}));
  fs::create_directory(folder / "parts");
  const Result result = split_multipart_file(folder / "body", boundary.substr(2), folder / "parts");
  ASSERT_TRUE(std::holds_alternative<std::vector<FormPart>>(result)) << fault_of(result);
  const auto& parts = std::get<std::vector<FormPart>>(result);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(read_file(parts[1].path), "two");
  // Index 1 is the fault: a body file that cannot be found must not pass for a form without parts.
  EXPECT_EQ(split_multipart_file(folder / "absent", "b", folder / "parts").index(), 1u);
}

// A body as curl itself sends it, caught by a one-connection listener on
// the loopback: its boundary, its part headers and the files byte for byte.
TEST(MultipartSplitter, SplitsWhatCurlSends) {
  if (std::system("command -v curl >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "curl or python3 is not installed";
  }
  TempDir dir;
  const std::string first = sample_or("silk/youthlin-hao.amr", std::string(9000, '\x02'));
  // This content starts like a delimiter line, is full of zero bytes and ends in two dashes right
  // before the real delimiter. The zeros need the count constructor, since a C string would stop
  // at the first one.
  const std::string second = std::string("\r\n--\r\n") + std::string(5000, '\0') + "--";
  write_file(dir / "first.amr", first);
  write_file(dir / "second.bin", second);
  // Port 0 lets the system choose a free port. The number is written under a temporary name and
  // then renamed, so the shell never reads a half-written file. The script reads up to the blank
  // line, then as many body bytes as Content-Length says, and saves the head and body apart before
  // it answers curl.
  write_file(dir / "listen.py", R"(import socket, sys
server = socket.create_server(("127.0.0.1", 0))
server.settimeout(30)
open(sys.argv[1] + ".tmp", "w").write(str(server.getsockname()[1]))
import os; os.rename(sys.argv[1] + ".tmp", sys.argv[1])
client, _ = server.accept()
client.settimeout(30)
data = b""
while b"\r\n\r\n" not in data:
    data += client.recv(65536)
head, body = data.split(b"\r\n\r\n", 1)
length = next(int(line.split(b":")[1]) for line in head.split(b"\r\n") if line.lower().startswith(b"content-length:"))
while len(body) < length:
    body += client.recv(65536)
open(sys.argv[2], "wb").write(head)
open(sys.argv[3], "wb").write(body)
client.sendall(b"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n")
)");
  // The path is placed between single quotes in the shell script, so it must not contain one
  // itself.
  const std::string d = dir.path().string();
  // The listener names its port in a file once it listens; the wait for it has a deadline.
  const std::string script = "cd '" + d + "' && { python3 listen.py port head body & } && " +
                             "for i in $(seq 300); do [ -s port ] && break; sleep 0.1; done && [ -s port ] && " +
                             "curl -sS --noproxy '*' --max-time 30 -F 'voice=@first.amr' -F 'other=@second.bin;filename=\"x y.silk\"' " +
                             "http://127.0.0.1:$(cat port)/ && wait";
  // The wait for the port is 300 tries of 0.1 s, about 30 seconds. The closing wait lets the
  // background listener end, so the files read below are complete.
  ASSERT_EQ(std::system(script.c_str()), 0);
  const std::string head = read_file(dir / "head");
  const std::size_t type_at = head.find("Content-Type: ");
  ASSERT_NE(type_at, std::string::npos) << head;
  // 14 is the length of "Content-Type: ", which is skipped at the start and taken off the length
  // again. The boundary has to be read from this header because curl makes a new one for each
  // request.
  const std::string content_type = head.substr(type_at + 14, head.find("\r\n", type_at) - type_at - 14);
  const std::optional<std::string> boundary = multipart_boundary(content_type);
  ASSERT_TRUE(boundary.has_value()) << content_type;
  fs::create_directory(dir / "parts");
  const Result result = split_multipart_file(dir / "body", *boundary, dir / "parts");
  ASSERT_TRUE(std::holds_alternative<std::vector<FormPart>>(result)) << fault_of(result);
  const auto& parts = std::get<std::vector<FormPart>>(result);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].field_name, "voice");
  EXPECT_EQ(parts[0].client_file_name, "first.amr");
  EXPECT_TRUE(read_file(parts[0].path) == first);
  EXPECT_EQ(parts[1].client_file_name, "x y.silk");
  EXPECT_TRUE(read_file(parts[1].path) == second);
}

TEST(MultipartSplitter, RefusesBodiesThatBreakARuleOrALimit) {
  const std::string b = "xyz";
  const std::string ok_part = "Content-Disposition: form-data; name=\"f\"; filename=\"a.silk\"\r\n";
  using Case = unit_testing::BodyCase<std::string>;  // the fault, or the count of parts
  std::string many;
  // Five equal blocks, one more than the four parts allowed below. Cutting the string to size / 5
  // * 4 leaves exactly four whole blocks, which is the row that must still pass.
  for (int i = 0; i < 5; ++i) many += "--xyz\r\n" + ok_part + "\r\nx\r\n";
  // Blanks and tabs after a delimiter are accepted, other bytes are not, and the closing delimiter
  // needs no CRLF after it. The endless header block must be refused for its size, not for its
  // missing end, so a sender cannot make the splitter hold an unlimited header.
  const Case cases[] = {
      {"no delimiter at all", "just some bytes", "malformed multipart body"},
      {"no parts", "--xyz--\r\n", "parts: 0"},
      {"padding after a delimiter", "--xyz \t\r\n" + ok_part + "\r\nx\r\n--xyz--", "parts: 1"},
      {"garbage after a delimiter", "--xyzabc\r\n" + ok_part + "\r\nx\r\n--xyz--", "malformed multipart body"},
      {"no closing delimiter", "--xyz\r\n" + ok_part + "\r\ncontent", "the body ends before its closing delimiter"},
      {"cut inside the headers", "--xyz\r\nContent-Disp", "the body ends before its closing delimiter"},
      {"header line without a colon", "--xyz\r\nbroken line\r\n\r\nx\r\n--xyz--", "malformed multipart body"},
      {"folded header line", "--xyz\r\n" + ok_part + " folded\r\n\r\nx\r\n--xyz--", "malformed multipart body"},
      {"no Content-Disposition", "--xyz\r\nContent-Type: audio/silk\r\n\r\nx\r\n--xyz--",
       "a part without Content-Disposition: form-data"},
      {"empty header block", "--xyz\r\n\r\nx\r\n--xyz--", "a part without Content-Disposition: form-data"},
      {"attachment, not form-data", "--xyz\r\nContent-Disposition: attachment; filename=a\r\n\r\nx\r\n--xyz--",
       "a part without Content-Disposition: form-data"},
      {"unclosed quote", "--xyz\r\nContent-Disposition: form-data; name=\"f\r\n\r\nx\r\n--xyz--",
       "a part without Content-Disposition: form-data"},
      {"a header block over the limit", "--xyz\r\n" + ok_part + "X-Pad: " + std::string(300, 'p') + "\r\n\r\nx\r\n--xyz--",
       "a part's header is too large"},
      {"an endless header block", "--xyz\r\n" + ok_part + std::string(1000, 'p'), "a part's header is too large"},
      {"more parts than allowed", many + "--xyz--", "too many parts"},
      {"exactly the parts allowed", many.substr(0, many.size() / 5 * 4) + "--xyz--", "parts: 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A size one above the body's length gives a single feed, against which single bytes and
    // pieces of 5 must give the same verdict.
    for (const std::size_t piece : {c.body.size() + 1, std::size_t{1}, std::size_t{5}}) {
      TempDir folder;
      EXPECT_EQ(fault_of(split(c.body, b, folder.path(), piece, {.most_parts = 4, .most_header_bytes = 256})),
                c.expected)
          << "in pieces of " << piece;
      // Nothing is written outside the folder, and never more files than the limit allows.
      EXPECT_LE(silk::testing::entry_names(folder.path()).size(), 4u);
    }
  }
}

// Damaged copies of a valid body: each gives the same verdict, and the same
// part contents, in whatever pieces it comes, and never more files than allowed.
TEST(MultipartSplitter, DamagedBodiesGiveOneVerdictWhateverThePieces) {
  const std::string boundary = "b0undary";
  const std::string original = form_body(
      boundary, {{file_headers("a", "x.silk", "audio/silk"), std::string(300, 'x')},
                 {"Content-Disposition: form-data; name=\"note\"\r\n", "--b0undar\r\n--b0undary-"},
                 {file_headers("b", "y.mp3", "audio/mpeg"), std::string(50, 'y')}});
  // The seed is fixed and mt19937 gives the same sequence on every platform, so the round number
  // in a failure message is enough to get the same body again.
  std::mt19937 random(39);
  // These are the bytes that carry meaning in delimiters and headers, so changes tend to hit the
  // syntax and not just the content.
  const std::string alphabet = "\r\n-b0undary\";=: x";
  for (int round = 0; round < 1500; ++round) {
    std::string body = original;
    const int changes = 1 + static_cast<int>(random() % 3);
    // An earlier erase may have emptied the body; without the check, the modulo by its size would
    // divide by zero.
    for (int i = 0; i < changes && !body.empty(); ++i) {
      const std::size_t at = random() % body.size();
      // A change replaces one byte, erases 1 to 8 bytes (fewer at the end of the string) or
      // inserts one.
      switch (random() % 3) {
        case 0: body[at] = alphabet[random() % alphabet.size()]; break;
        case 1: body.erase(at, 1 + random() % 8); break;
        default: body.insert(at, 1, alphabet[random() % alphabet.size()]); break;
      }
    }
    const MultipartLimits limits{.most_parts = 2, .most_header_bytes = 128};
    TempDir whole_folder;
    TempDir pieces_folder;
    const Result whole = split(body, boundary, whole_folder.path(), body.size() + 1, limits);
    const std::size_t piece = 1 + random() % 31;
    const Result pieces = split(body, boundary, pieces_folder.path(), piece, limits);
    // Equal strings mean the same fault or the same number of parts. The std::get and the indexing
    // into other below rely on that, so this has to be an ASSERT.
    ASSERT_EQ(fault_of(pieces), fault_of(whole)) << "round " << round << ", pieces of " << piece;
    ASSERT_LE(silk::testing::entry_names(pieces_folder.path()).size(), 2u);
    if (const auto* parts = std::get_if<std::vector<FormPart>>(&whole)) {
      const auto& other = std::get<std::vector<FormPart>>(pieces);
      for (std::size_t i = 0; i < parts->size(); ++i) {
        ASSERT_EQ(read_file((*parts)[i].path), read_file(other[i].path)) << "round " << round << ", part " << i;
      }
    }
  }
}

TEST(MultipartSplitter, StoringAPartThatCannotBeWrittenIsAFault) {
  TempDir folder;
  const std::string body = "--b\r\nContent-Disposition: form-data; name=f\r\n\r\nx\r\n--b--";
  // The body is well formed and the folder was never created, so storing the part is the only step
  // that can fail.
  EXPECT_EQ(fault_of(split(body, "b", folder / "missing", body.size())), "a part could not be stored");
}

TEST(MultipartBoundary, TakesOnlyBoundariesTheRfcAllows) {
  // A boundary may have at most 70 characters, so 70 passes and 71 is refused. A space is allowed
  // inside a quoted boundary but not at its end, and the type and parameter names are matched
  // without regard to case.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"Multipart/Form-Data;BOUNDARY=\"a b:c\"", "a b:c"},
      {"multipart/form-data; charset=utf-8; boundary=----WebKitFormBoundaryx7MA", "----WebKitFormBoundaryx7MA"},
      {"multipart/form-data; boundary=" + std::string(70, 'a'), std::string(70, 'a')},
      {"multipart/form-data; boundary=" + std::string(71, 'a'), std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"multipart/form-data; boundary=\"ends in space \"", std::nullopt},
      {"multipart/form-data; boundary=a\x01z", std::nullopt},
      {"multipart/form-data", std::nullopt},
      {"multipart/mixed; boundary=abc", std::nullopt},
      {"audio/silk", std::nullopt},
  };
  for (const auto& [content_type, expected] : cases) {
    SCOPED_TRACE(content_type);
    EXPECT_EQ(multipart_boundary(content_type), expected);
  }
}

TEST(SafeFileName, KeepsWhatIsSafeAndNothingElse) {
  // Only what follows the last slash or backslash is kept, and only the last extension is
  // replaced. Each refused byte becomes one underscore, so quote, semicolon, CR and LF give
  // a_b_c__d. The stem is limited to 100 bytes: 99 letters and a three-byte character make 102, so
  // that character is dropped whole. A name with nothing left becomes audio.
  const std::pair<std::string, std::string> cases[] = {
      {"voice.silk", "voice.mp3"},
      {"语音消息.amr", "语音消息.mp3"},
      {"../../etc/passwd", "passwd.mp3"},
      {"C:\\Users\\me\\msg 1.silk", "msg 1.mp3"},
      {"a\"b;c\r\nd.silk", "a_b_c__d.mp3"},
      {".hidden", "hidden.mp3"},
      {"...", "audio.mp3"},
      {"", "audio.mp3"},
      {"  spaced  .silk", "spaced.mp3"},
      {"archive.tar.gz", "archive.tar.mp3"},
      {"bad\xff\xfe utf8\xc3.silk", "bad__ utf8_.mp3"},
      {"overlong\xc0\xaf.silk", "overlong__.mp3"},
      {std::string(150, 'x') + ".silk", std::string(100, 'x') + ".mp3"},
      {std::string(99, 'x') + "语.silk", std::string(99, 'x') + ".mp3"},  // never half a character
  };
  for (const auto& [client, expected] : cases) {
    SCOPED_TRACE(client);
    EXPECT_EQ(safe_file_name(client, "mp3"), expected);
  }
}

TEST(SafeFileName, NamesStayUniqueInOneArchive) {
  UniqueFileNames names;
  // The braces evaluate the claims from left to right, which the expected names depend on. The
  // second a.mp3 takes a-2.mp3, so a client's own a-2.mp3 has to become a-2-2.mp3, and the next
  // a.mp3 moves on to a-3.mp3.
  const std::vector<std::string> claimed = {names.claim("a.mp3"), names.claim("a.mp3"), names.claim("a-2.mp3"),
                                            names.claim("a.mp3"), names.claim("b.mp3")};
  EXPECT_EQ(claimed, (std::vector<std::string>{"a.mp3", "a-2.mp3", "a-2-2.mp3", "a-3.mp3", "b.mp3"}));
}

}  // namespace
}  // namespace silk::shell
