// Any bytes from a client: the connection loop parses, routes through both
// layers and the conversion front, and answers with well-formed responses,
// one per request, in order (see http_exchange_check.hpp).
#include "http_exchange_check.hpp"

#include "conversion/conversion_front.hpp"
#include "conversion/silk_to.hpp"
#include "shell/application.hpp"
#include "shell/byte_stream.hpp"
#include "shell/http_connection.hpp"
#include "shell/layers.hpp"
#include "support/clock.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace silk;

// Serves the fuzz input as the client's bytes, in pieces of varying size.
class InputStream final : public shell::ByteStream {
 public:
  explicit InputStream(std::string_view input) : input_(input), whole_(input) {}

  std::size_t read_some(char* buffer, std::size_t size, std::error_code&) override {
    const std::size_t piece = std::min({size, input_.size(), std::size_t{1} + input_.size() % 97});
    std::copy_n(input_.data(), piece, buffer);
    input_.remove_prefix(piece);
    return piece;
  }
  bool write(std::span<const std::string_view> parts) override {
    for (std::string_view part : parts) output_.append(part);
    return true;
  }
  void shutdown_write() override {}
  void drain_briefly() override {}
  const std::string& output() const { return output_; }
  std::string_view input() const { return whole_; }

 private:
  std::string_view input_;
  std::string_view whole_;
  std::string output_;
};

// The log and the front's prints are not judged here; kept, they would grow
// with every execution of a long run.
class DiscardSink final : public shell::OutputSink {
 public:
  bool write(std::string_view) override { return true; }
};

// The front takes the body over: its size is noted before.
shell::Handler front_only(std::string name) {
  return {std::move(name), [](shell::RequestContext& context) {
            const std::size_t body_size = context.request().body.size();
            const conversion::Reply reply = [&context](std::string_view text) { context.write(text); };
            static DiscardSink prints;
            static const std::vector<std::string_view> words = conversion::type_words(conversion::silk_to_plans());
            if (conversion::accept_request(context.request(), words, prints, reply)) {
              context.write("accepted");
            }
            context.write(fuzzing::body_size_marker(body_size));
          }};
}

// Writes the request body back in two pieces (long ones are streamed),
// under the given status: 204 and 304 must drop it.
shell::Handler echo(int status) {
  return {"echo", [status](shell::RequestContext& context) {
            context.set_status(status);
            const std::string_view body = context.request().body;
            context.write(body.substr(0, body.size() / 2));
            context.write(body.substr(body.size() / 2));
            context.write(fuzzing::body_size_marker(body.size()));
          }};
}

struct Service {
  DiscardSink log_sink;
  support::ManualClock clock;  // stands still
  shell::ConsoleLog log{log_sink, clock};
  shell::Application app{log};
  shell::ConnectionRegistry registry;

  Service() {
    app.use(shell::recovery_layer());
    app.use(shell::request_log_layer(clock));
    app.handle("POST", "/silkto", front_only("silkto"));
    app.handle("POST", "/tosilk", front_only("tosilk"));
    for (const char* method : {"GET", "HEAD", "POST"}) {
      app.handle(method, "/echo", echo(200));
      app.handle(method, "/empty", echo(204));
      app.handle(method, "/unchanged", echo(304));
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Service service;
  InputStream stream(std::string_view(reinterpret_cast<const char*>(data), size));
  const shell::ConnectionServices services{service.app.router(), service.log, service.registry,
                                           {64 * 1024, 256 * 1024}};
  const auto id = service.registry.add([] {});
  shell::serve_connection(stream, "192.0.2.1:1234", *id, services);
  service.registry.remove(*id);
  const fuzzing::Verdict verdict =
      fuzzing::judge_exchange(fuzzing::requests_sent(stream.input()), stream.output());
  if (!verdict.ok) {
    std::fprintf(stderr, "%s\n", verdict.fault.c_str());
    std::abort();
  }
  return 0;
}
