// Micro-benchmarks of the work the service does on every request body: JSON
// binding (as requests use it), base64 decode and encode, and the ffmpeg output probe.
#include "conversion/base64.hpp"
#include "conversion/conversion_metrics.hpp"
#include "conversion/conversion_request.hpp"
#include "conversion/output_probe.hpp"
#include "shell/http_request_counts.hpp"

#include <benchmark/benchmark.h>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/json.hpp>
#include <boost/json/src.hpp>

#include <cstring>
#include <random>
#include <string>

namespace {

using namespace silk::conversion;

std::string random_bytes(std::size_t size) {
  std::mt19937_64 rng(42);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

std::string body_of(std::size_t upload_bytes) {
  return R"({"type":"mp3","file":")" + encode_base64(random_bytes(upload_bytes)) + "\"}";
}

// What every conversion request goes through: the body bound, its base64
// "file" text viewed in place.
void BM_BindConViewingFile(benchmark::State& state) {
  const std::string body = body_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    ConversionRequest request;
    const std::optional<std::string_view> file = bind_conversion_request_viewing_file(body, request);
    if (!file || file->size() + 24 != body.size()) state.SkipWithError("the file text was not viewed");
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_BindConViewingFile)->Arg(1 << 10)->Arg(1 << 20)->Arg(16 << 20);

// The same binding through Boost.JSON's DOM, for comparison: a whole-value
// parse, then the two members picked out by name without regard to case.
bool bind_with_boost_json(std::string_view body, ConversionRequest& request) {
  boost::json::parse_options options;
  options.max_depth = 10000;
  options.allow_invalid_utf8 = true;
  boost::json::monotonic_resource memory;
  boost::system::error_code error;
  const boost::json::value value = boost::json::parse(body, error, &memory, options);
  if (error) return false;
  if (value.is_null()) return true;
  if (!value.is_object()) return false;
  for (const auto& member : value.get_object()) {
    const bool type = boost::algorithm::iequals(member.key(), "type");
    if (!type && !boost::algorithm::iequals(member.key(), "file")) continue;
    if (member.value().is_null()) continue;
    if (!member.value().is_string()) return false;
    (type ? request.type : request.file).assign(member.value().get_string());
  }
  return true;
}

void BM_BindConBoostJson(benchmark::State& state) {
  const std::string body = body_of(static_cast<std::size_t>(state.range(0)));
  ConversionRequest expected;
  bind_conversion_request(body, expected);
  ConversionRequest check;
  if (!bind_with_boost_json(body, check) || check.type != expected.type || check.file != expected.file) {
    state.SkipWithError("Boost.JSON binds differently");
    return;
  }
  for (auto _ : state) {
    ConversionRequest con;
    benchmark::DoNotOptimize(bind_with_boost_json(body, con));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_BindConBoostJson)->Arg(1 << 10)->Arg(1 << 20)->Arg(16 << 20);

void BM_DecodeBase64(benchmark::State& state) {
  const std::string text = encode_base64(random_bytes(static_cast<std::size_t>(state.range(0))));
  std::string out;
  for (auto _ : state) benchmark::DoNotOptimize(decode_base64(text, out));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeBase64)->Arg(1 << 10)->Arg(1 << 20)->Arg(16 << 20);

void BM_EncodeBase64(benchmark::State& state) {
  const std::string bytes = random_bytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(encode_base64(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_EncodeBase64)->Arg(1 << 10)->Arg(1 << 20)->Arg(16 << 20);

void BM_Memcpy(benchmark::State& state) {
  const std::string source = random_bytes(static_cast<std::size_t>(state.range(0)));
  std::string target(source.size(), '\0');
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_Memcpy)->Arg(1 << 20)->Arg(16 << 20);

void BM_ProbeOutput(benchmark::State& state) {
  std::string text;
  for (int line = 0; line < 40; ++line) text += "  built with gcc 12 (Debian 12.2.0-14) configuration: --prefix=/usr\n";
  text += "  Stream #0:0: Audio: mp3, 44100 Hz, stereo, fltp, 128 kb/s\n";
  text += "  Stream #0:0: Audio: pcm_s16le, 24000 Hz, mono, s16, 384 kb/s\n";
  text += "size=     469kB time=00:00:10.00 bitrate= 384.0kbits/s speed= 120x\n";
  for (auto _ : state) benchmark::DoNotOptimize(probe_output(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ProbeOutput);

// Both prefixes on every line and no suffix anywhere: the search must stay
// one pass over the text, however many lines it has.
void BM_ProbeOutputWithoutSuffixes(benchmark::State& state) {
  std::string text;
  for (std::int64_t line = 0; line < state.range(0); ++line) text += "pcm_s16le, s16, \n";
  for (auto _ : state) benchmark::DoNotOptimize(probe_output(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ProbeOutputWithoutSuffixes)->Arg(500)->Arg(4000);

}  // namespace

// What counting adds to one request: the request by route and code, and a
// conversion's outcome and duration (the front row's unsupported type), from
// two threads as the service's connections count.
static void BM_CountOneRequest(benchmark::State& state) {
  static silk::shell::MetricRegistry registry;
  static silk::shell::HttpRequestCounts requests(registry, {"/silkto", "/tosilk"});
  static silk::conversion::ConversionMetrics metrics(registry, silk::conversion::route_facts());
  static const silk::conversion::ConversionMetrics::Route route = metrics.route("/silkto");  // as a handler holds it
  for (auto _ : state) {
    requests.count("/silkto", 200);
    metrics.conversion_ended(route, "unknown", "unsupported_type", std::nullopt, 0.0001);
  }
}
BENCHMARK(BM_CountOneRequest)->Threads(1)->Threads(2);

// The conversion metrics alone: a conversion's outcome and duration, counted
// as a route's handler counts them.
static void BM_CountOneConversion(benchmark::State& state) {
  static silk::shell::MetricRegistry registry;
  static silk::conversion::ConversionMetrics metrics(registry, silk::conversion::route_facts());
  static const silk::conversion::ConversionMetrics::Route route = metrics.route("/tosilk");
  for (auto _ : state) metrics.conversion_ended(route, "wav", "ok", std::nullopt, 0.2);
}
BENCHMARK(BM_CountOneConversion)->Threads(1)->Threads(2);

// The request counts alone, on the service's routes and on a path without
// one (counted as "other", after every route is compared).
static void BM_CountHttpRequest(benchmark::State& state) {
  static silk::shell::MetricRegistry registry;
  static silk::shell::HttpRequestCounts requests(registry, {"/silkto", "/tosilk"});
  const std::string_view path = state.range(0) == 0 ? "/tosilk" : "/favicon.ico";
  for (auto _ : state) requests.count(path, 200);
}
BENCHMARK(BM_CountHttpRequest)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
