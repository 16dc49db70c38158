// The load client of bench/run.sh. Subcommands (all against 127.0.0.1:9098):
//   body MIB REPEATS                     one large unsupported-type body per request, one connection: MB/s
//   upload_pairs MIB PAIRS PORT          one large unsupported-type body to the service, then to PORT (nginx
//                                        discarding it), PAIRS times: best, median and p90 seconds of each
//   memcpy MIB REPEATS                   this machine's memcpy speed: MB/s
//   convert ROUTE TYPE FILE REPEATS      conversions over one connection: median seconds each
//   parallel CLIENTS EACH ROUTE TYPE FILE  CLIENTS connections converting EACH times: conversions/s
//   direct CLIENTS EACH TOOLS WORK ROUTE TYPE FILE  the same work by the tool chain run directly
//                                        (see direct_chain.hpp) from CLIENTS threads: runs/s
//                                        ("{worker}" in WORK becomes the thread's number)
//   paired ROUTE TYPE FILE PAIRS TOOLS WORK [PID]  one conversion, then the direct chain, PAIRS
//                                        times over: the median of each side and of the pairs'
//                                        ratios (service / direct) and differences; with the service's PID also
//                                        the CPU seconds per conversion of each side
//   tools PAIRS PROGRAM_A PROGRAM_B ARGS  A then B on the same arguments, PAIRS times over: the
//                                        medians and the median ratio (A / B)
//   idle COUNT SECONDS                   COUNT keep-alive connections, each after one request, held open
//   burst N ROUTE TYPE FILE              N conversions sent at the same moment, each on its own connection:
//                                        the burst's total seconds, mean, p50, p99 and max latency, conversions/s
//   flood N MIB                          N unsupported-type bodies of MIB MiB sent at the same moment, each on
//                                        its own connection; every reply checked: total seconds
// Each prints "name value" lines.
#include "conversion/base64.hpp"
#include "direct_chain.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

class Connection {
 public:
  explicit Connection(std::uint16_t port = 9098) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("connect failed");
    }
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { ::close(fd_); }

  // Sends a POST and returns the de-chunked reply body.
  std::string post(const std::string& target, const std::string& body) {
    send(fmt::format("POST {} HTTP/1.1\r\nHost: localhost\r\nContent-Length: {}\r\n\r\n", target, body.size()));
    send(body);
    return read_reply();
  }

 private:
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Reads what has arrived into the buffer; false when the peer is gone.
  bool fill() {
    if (start_ == buffer_.size()) {
      buffer_.clear();
      start_ = 0;
    }
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  std::string take_line() {
    std::size_t end;
    while ((end = buffer_.find("\r\n", start_)) == std::string::npos) {
      if (!fill()) throw std::runtime_error("connection closed");
    }
    std::string line = buffer_.substr(start_, end - start_);
    start_ = end + 2;
    return line;
  }
  // Appends the next `size` bytes to `out`: what the buffer holds, the rest
  // received straight into place, so a large body is copied once.
  void take_into(std::string& out, std::size_t size) {
    const std::size_t buffered = std::min(size, buffer_.size() - start_);
    out.append(buffer_, start_, buffered);
    start_ += buffered;
    std::size_t at = out.size();
    out.resize(at + size - buffered);
    while (at < out.size()) {
      const ssize_t n = ::recv(fd_, out.data() + at, out.size() - at, 0);
      if (n <= 0) throw std::runtime_error("connection closed");
      at += static_cast<std::size_t>(n);
    }
  }
  std::string read_reply() {
    take_line();  // status line
    std::size_t length = 0;
    bool chunked = false;
    for (std::string line = take_line(); !line.empty(); line = take_line()) {
      if (line.rfind("Content-Length: ", 0) == 0) length = std::stoul(line.substr(16));
      if (line == "Transfer-Encoding: chunked") chunked = true;
    }
    std::string body;
    if (!chunked) {
      take_into(body, length);
      return body;
    }
    for (;;) {
      const std::size_t size = std::stoul(take_line(), nullptr, 16);
      if (size == 0) {
        take_line();
        return body;
      }
      take_into(body, size);
      take_line();
    }
  }

  int fd_;
  std::string buffer_;
  std::size_t start_ = 0;  // where the unread part of buffer_ begins
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string random_bytes(std::size_t size) {
  std::mt19937_64 rng(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

std::string conversion_body(const std::string& type, const std::string& file) {
  return R"({"type":")" + type + R"(","file":")" + silk::conversion::encode_base64(file) + "\"}";
}

void check_converted(const std::string& reply) {
  if (reply.empty() || reply.back() == '!') throw std::runtime_error("conversion failed: " + reply);
}

int body(double mib, int repeats) {
  const auto text_size = static_cast<std::size_t>(mib * 1024 * 1024);
  const std::string file = silk::conversion::encode_base64(random_bytes(text_size / 4 * 3));
  const std::string request = R"({"type":"flac","file":")" + file + "\"}";
  Connection connection;
  std::vector<double> rates;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    const std::string reply = connection.post("/silkto", request);
    rates.push_back(static_cast<double>(request.size()) / 1e6 / seconds_since(start));
    if (reply != "音乐格式不支持!") throw std::runtime_error("unexpected reply " + reply);
  }
  fmt::print("body_bytes {}\nbody_mb_per_s {:.0f}\n", request.size(), median(rates));
  return 0;
}

// The best, the median and the 90th percentile of `times`.
std::string spread(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  // The nearest rank: the value at or below which 90 % of the times fall.
  const std::size_t p90 = (times.size() * 9 + 9) / 10 - 1;
  return fmt::format("{:.6f} {:.6f} {:.6f}", times.front(), median(times), times[p90]);
}

// The same large body to the service and to another server (nginx reading and
// discarding it), alternating, each over its own connection.
int upload_pairs(double mib, int pairs, std::uint16_t other_port) {
  const auto text_size = static_cast<std::size_t>(mib * 1024 * 1024);
  const std::string file = silk::conversion::encode_base64(random_bytes(text_size / 4 * 3));
  const std::string request = R"({"type":"flac","file":")" + file + "\"}";
  Connection service;
  Connection other(other_port);
  std::vector<double> service_times;
  std::vector<double> other_times;
  for (int i = 0; i < pairs; ++i) {
    auto start = Clock::now();
    if (service.post("/silkto", request) != "音乐格式不支持!") throw std::runtime_error("unexpected reply");
    service_times.push_back(seconds_since(start));
    start = Clock::now();
    other.post("/silkto", request);
    other_times.push_back(seconds_since(start));
  }
  fmt::print("service_best_median_p90 {}\nother_best_median_p90 {}\nservice_all", spread(service_times),
             spread(other_times));
  for (const double t : service_times) fmt::print(" {:.3f}", t);
  fmt::print("\nother_all");
  for (const double t : other_times) fmt::print(" {:.3f}", t);
  fmt::print("\n");
  return 0;
}

int memcpy_speed(double mib, int repeats) {
  const std::string source = random_bytes(static_cast<std::size_t>(mib * 1024 * 1024));
  std::string target(source.size(), '\0');
  std::vector<double> rates;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    std::memcpy(target.data(), source.data(), source.size());
    rates.push_back(static_cast<double>(source.size()) / 1e6 / seconds_since(start));
  }
  fmt::print("memcpy_mb_per_s {:.0f}\n", median(rates));
  return target[0] == source[0] ? 0 : 1;
}

int convert(const std::string& route, const std::string& type, const std::string& path, int repeats) {
  const std::string request = conversion_body(type, read_file(path));
  Connection connection;
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    check_converted(connection.post(route, request));
    times.push_back(seconds_since(start));
  }
  fmt::print("median_seconds {:.6f}\n", median(times));
  return 0;
}

int parallel(int clients, int each, const std::string& route, const std::string& type, const std::string& path) {
  const std::string request = conversion_body(type, read_file(path));
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      Connection connection;
      for (int i = 0; i < each; ++i) check_converted(connection.post(route, request));
    });
  }
  for (auto& thread : threads) thread.join();
  fmt::print("per_second {:.3f}\n", clients * each / seconds_since(start));
  return 0;
}

std::string with_worker(std::string text, int worker) {
  if (const auto at = text.find("{worker}"); at != std::string::npos) text.replace(at, 8, std::to_string(worker));
  return text;
}

int direct(int clients, int each, const std::string& tools_dir, const std::string& work, const std::string& route,
           const std::string& type, const std::string& path) {
  const silk::bench::ChainTools tools = silk::bench::tools_in(tools_dir);
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      const std::string work_dir = with_worker(work, c);
      for (int i = 0; i < each; ++i) silk::bench::run_direct_chain(tools, work_dir, route, type, path);
    });
  }
  for (auto& thread : threads) thread.join();
  fmt::print("per_second {:.3f}\n", clients * each / seconds_since(start));
  return 0;
}

// CPU seconds used so far by the children this process has reaped.
double children_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds used so far by process `pid` and the children it has reaped.
double process_cpu_seconds(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the parenthesised name: state is field 3, utime..cstime are 14..17.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int number = 3; number <= 17 && fields >> field; ++number) {
    if (number >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Alternating the two sides puts each pair under the same load, which on a
// shared machine drifts far more than the difference being measured.
int paired(const std::string& route, const std::string& type, const std::string& path, int pairs,
           const std::string& tools_dir, const std::string& work_dir, const std::string& service_pid) {
  const std::string request = conversion_body(type, read_file(path));
  const silk::bench::ChainTools tools = silk::bench::tools_in(tools_dir);
  Connection connection;
  std::vector<double> service_times;
  std::vector<double> direct_times;
  std::vector<double> ratios;
  std::vector<double> differences;
  double service_cpu = 0;
  double direct_cpu = 0;
  for (int i = 0; i < pairs; ++i) {
    const double service_cpu_before = service_pid.empty() ? 0 : process_cpu_seconds(service_pid);
    auto start = Clock::now();
    check_converted(connection.post(route, request));
    service_times.push_back(seconds_since(start));
    if (!service_pid.empty()) service_cpu += process_cpu_seconds(service_pid) - service_cpu_before;

    const double direct_cpu_before = children_cpu_seconds();
    start = Clock::now();
    silk::bench::run_direct_chain(tools, work_dir, route, type, path);
    direct_times.push_back(seconds_since(start));
    direct_cpu += children_cpu_seconds() - direct_cpu_before;
    ratios.push_back(service_times.back() / direct_times.back());
    differences.push_back(service_times.back() - direct_times.back());
  }
  fmt::print("service_seconds {:.6f}\ndirect_seconds {:.6f}\nratio {:.3f}\nextra_seconds {:.6f}\n",
             median(service_times), median(direct_times), median(ratios), median(differences));
  if (!service_pid.empty()) {
    fmt::print("service_cpu_seconds {:.6f}\ndirect_cpu_seconds {:.6f}\n", service_cpu / pairs, direct_cpu / pairs);
  }
  return 0;
}

int tools(int pairs, const std::string& program_a, const std::string& program_b,
          const std::vector<std::string>& args) {
  std::vector<double> a_times;
  std::vector<double> b_times;
  std::vector<double> ratios;
  for (int i = 0; i < pairs; ++i) {
    auto start = Clock::now();
    silk::bench::run_tool(program_a, args);
    a_times.push_back(seconds_since(start));
    start = Clock::now();
    silk::bench::run_tool(program_b, args);
    b_times.push_back(seconds_since(start));
    ratios.push_back(a_times.back() / b_times.back());
  }
  fmt::print("a_seconds {:.6f}\nb_seconds {:.6f}\nratio {:.3f}\n", median(a_times), median(b_times),
             median(ratios));
  return 0;
}

int idle(int count, int seconds) {
  std::vector<std::unique_ptr<Connection>> connections;
  for (int i = 0; i < count; ++i) {
    connections.push_back(std::make_unique<Connection>());
    connections.back()->post("/silkto", R"({"type":"flac","file":""})");
  }
  fmt::print("idle_connections {}\n", count);
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return 0;
}

}  // namespace

// Runs `request` on `count` threads that start together; each one's seconds.
template <class Request>
std::vector<double> all_at_once(int count, Request request) {
  std::vector<double> latencies(static_cast<std::size_t>(count));
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  std::exception_ptr failure;
  std::mutex failure_mutex;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      try {
        Connection connection;
        ++ready;
        while (!go) std::this_thread::yield();
        const auto start = Clock::now();
        request(connection);
        latencies[static_cast<std::size_t>(i)] = seconds_since(start);
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        failure = std::current_exception();
      }
    });
  }
  while (ready < count && !failure) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  go = true;
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
  return latencies;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
  return values[std::min(rank, values.size() - 1)];
}

int burst(int count, const std::string& route, const std::string& type, const std::string& path) {
  const std::string request = conversion_body(type, read_file(path));
  const auto start = Clock::now();
  const std::vector<double> latencies =
      all_at_once(count, [&](Connection& connection) { check_converted(connection.post(route, request)); });
  const double total = seconds_since(start);
  double sum = 0;
  for (double latency : latencies) sum += latency;
  fmt::print("total_s {:.2f}\nmean_s {:.2f}\np50_s {:.2f}\np99_s {:.2f}\nmax_s {:.2f}\nper_s {:.2f}\n", total,
             sum / count, percentile(latencies, 0.5), percentile(latencies, 0.99),
             *std::max_element(latencies.begin(), latencies.end()), count / total);
  return 0;
}

int flood(int count, double mib) {
  const auto size = static_cast<std::size_t>(mib * 1024 * 1024);
  const std::string start = R"({"type":"flac","file":")";
  std::string request = start + std::string((size - start.size() - 2) / 4 * 4, 'A') + "\"}";
  const auto began = Clock::now();
  all_at_once(count, [&](Connection& connection) {
    const std::string reply = connection.post("/silkto", request);
    if (reply != "音乐格式不支持!") throw std::runtime_error("unexpected reply " + reply);
  });
  fmt::print("total_s {:.2f}\nanswered {}\n", seconds_since(began), count);
  return 0;
}

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && args[0] == "body") return body(std::stod(args[1]), std::stoi(args[2]));
    if (args.size() == 4 && args[0] == "upload_pairs") {
      return upload_pairs(std::stod(args[1]), std::stoi(args[2]), static_cast<std::uint16_t>(std::stoi(args[3])));
    }
    if (args.size() == 3 && args[0] == "memcpy") return memcpy_speed(std::stod(args[1]), std::stoi(args[2]));
    if (args.size() == 5 && args[0] == "convert") return convert(args[1], args[2], args[3], std::stoi(args[4]));
    if (args.size() == 6 && args[0] == "parallel") {
      return parallel(std::stoi(args[1]), std::stoi(args[2]), args[3], args[4], args[5]);
    }
    if (args.size() == 8 && args[0] == "direct") {
      return direct(std::stoi(args[1]), std::stoi(args[2]), args[3], args[4], args[5], args[6], args[7]);
    }
    if ((args.size() == 7 || args.size() == 8) && args[0] == "paired") {
      return paired(args[1], args[2], args[3], std::stoi(args[4]), args[5], args[6], args.size() == 8 ? args[7] : "");
    }
    if (args.size() >= 4 && args[0] == "tools") {
      return tools(std::stoi(args[1]), args[2], args[3], std::vector<std::string>(args.begin() + 4, args.end()));
    }
    if (args.size() == 3 && args[0] == "idle") return idle(std::stoi(args[1]), std::stoi(args[2]));
    if (args.size() == 5 && args[0] == "burst") return burst(std::stoi(args[1]), args[2], args[3], args[4]);
    if (args.size() == 3 && args[0] == "flood") return flood(std::stoi(args[1]), std::stod(args[2]));
  } catch (const std::exception& failure) {
    fmt::print(stderr, "bench_client: {}\n", failure.what());
    return 1;
  }
  fmt::print(stderr, "usage: see the comment at the top of bench/bench_client.cpp\n");
  return 2;
}
