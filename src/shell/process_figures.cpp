/*
 * Turns the kernel's text files about this process into metric families. Reading and parsing are
 * kept apart: parse_process_stat works on text alone, so it can be run on fixed input, while
 * read_process_figures supplies the live text and adds the descriptor figures. A value that is
 * missing or malformed becomes an empty optional and passes through the calculations that way,
 * until the family step skips it. One table drives both the names the collector declares and the
 * values it later emits, so the two agree.
 */
#include "shell/process_figures.hpp"

#include "shell/metrics.hpp"

#include <charconv>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace silk::shell {
namespace {

// A file that cannot be opened gives an empty string, which the parsers treat as figures not
// found.
std::string read_text(const char* path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The whole word must be a number: "12x" and an empty word both give nothing.
std::optional<double> to_number(std::string_view word) {
  double value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// The fields after the command name, which is in parentheses and may hold
// spaces: fields[0] is the state (field 3 of proc(5)).
std::vector<std::string_view> stat_fields(std::string_view stat) {
  std::vector<std::string_view> fields;
  // Searches from the end because the command name may itself hold ")": in "7 (a) b) S 1" the
  // fields start at S. The returned views point into stat, which must outlive them.
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return fields;
  std::string_view rest = stat.substr(close + 1);
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = rest.find_first_of(" \n");
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  return fields;
}

std::optional<double> boot_time(std::string_view system_stat) {
  const std::string_view key = "btime ";
  const std::size_t at = system_stat.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = system_stat.substr(at + key.size());
  // A line "btime 1000" gives 1000; the number ends at the line break, or at the end of the text.
  return to_number(rest.substr(0, rest.find('\n')));
}

std::optional<double> count_open_fds() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return std::nullopt;
  double count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    // Skips "." and "..". With descriptors 0, 1 and 2 open, opendir adds a fourth, so 4 are
    // counted and 3 returned.
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the directory's own descriptor
}

// The member pointer ties a metric name to its field, so a new figure needs a field, a row here
// and code that fills it.
struct FigureRow {
  std::string_view name;
  std::string_view help;
  MetricType type;
  std::optional<double> ProcessFigures::*figure;
};

// The names and help texts every Prometheus client gives these figures.
constexpr FigureRow figure_rows[] = {
    {"process_cpu_seconds_total", "Total user and system CPU time spent in seconds.", MetricType::counter,
     &ProcessFigures::cpu_seconds},
    {"process_resident_memory_bytes", "Resident memory size in bytes.", MetricType::gauge,
     &ProcessFigures::resident_bytes},
    {"process_virtual_memory_bytes", "Virtual memory size in bytes.", MetricType::gauge,
     &ProcessFigures::virtual_bytes},
    {"process_open_fds", "Number of open file descriptors.", MetricType::gauge, &ProcessFigures::open_fds},
    {"process_max_fds", "Maximum number of open file descriptors.", MetricType::gauge, &ProcessFigures::max_fds},
    {"process_start_time_seconds", "Start time of the process since unix epoch in seconds.", MetricType::gauge,
     &ProcessFigures::start_time_seconds},
    {"process_threads", "Number of OS threads in the process.", MetricType::gauge, &ProcessFigures::threads},
};

// The families of `figures`, a figure that could not be read left out.
void process_figure_families(std::vector<FamilySnapshot>& out, const ProcessFigures& figures) {
  for (const FigureRow& row : figure_rows) {
    const std::optional<double>& value = figures.*row.figure;
    if (!value) continue;
    out.push_back({.name = std::string(row.name), .help = std::string(row.help), .type = row.type,
                   .points = {{.value = *value}}});
  }
}

}  // namespace

ProcessFigures parse_process_stat(std::string_view stat, std::string_view system_stat,
                                  long ticks_per_second, long page_size) {
  ProcessFigures figures;
  const double ticks = static_cast<double>(ticks_per_second);
  const std::vector<std::string_view> fields = stat_fields(stat);
  // proc(5) numbers from 1; fields[0] is field 3.
  const auto field = [&fields](std::size_t number) -> std::optional<double> {
    // Field 14 is fields[11]. A text with too few fields gives nothing instead of reading past the
    // end.
    if (number < 3 || number - 3 >= fields.size()) return std::nullopt;
    return to_number(fields[number - 3]);
  };
  const std::optional<double> user = field(14);
  const std::optional<double> system = field(15);
  // Needs both times, since one alone would understate the total: 250 and 50 ticks at 100 per
  // second make 3 seconds. The check on the tick rate also covers the -1 that sysconf returns on
  // failure.
  if (user && system && ticks_per_second > 0) figures.cpu_seconds = (*user + *system) / ticks;
  figures.threads = field(20);
  const std::optional<double> start = field(22);
  const std::optional<double> boot = boot_time(system_stat);
  // The start is counted in ticks since boot: a boot time of 1000 and 500 ticks at 100 per second
  // give 1005.
  if (start && boot && ticks_per_second > 0) figures.start_time_seconds = *boot + *start / ticks;
  figures.virtual_bytes = field(23);
  // This field counts pages, unlike the virtual size, which is already in bytes: 10 pages of 4096
  // make 40960.
  if (const std::optional<double> pages = field(24)) figures.resident_bytes = *pages * static_cast<double>(page_size);
  return figures;
}

ProcessFigures read_process_figures() {
  // The strings are temporaries that live until this statement ends. That is long enough, as the
  // figures keep numbers and no views.
  ProcessFigures figures = parse_process_stat(read_text("/proc/self/stat"), read_text("/proc/stat"),
                                              ::sysconf(_SC_CLK_TCK), ::sysconf(_SC_PAGESIZE));
  figures.open_fds = count_open_fds();
  rlimit limit{};
  // Uses the soft limit, the one in force. An unlimited one has no number to export, so the figure
  // stays empty.
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    figures.max_fds = static_cast<double>(limit.rlim_cur);
  }
  return figures;
}

Collector process_figures_collector() {
  std::vector<CollectedFamily> families;
  // Declares every name up front, even those a later read may leave out.
  for (const FigureRow& row : figure_rows) families.push_back({std::string(row.name)});
  return {std::move(families),
          [](std::vector<FamilySnapshot>& out) { process_figure_families(out, read_process_figures()); }};
}

}  // namespace silk::shell
