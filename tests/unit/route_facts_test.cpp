// The labels the routes' plans make the service count, against what the
// operator is told about them: every one documented in docs/OPERATIONS.md's
// metrics, and no alert rule or dashboard panel waiting for one that is never
// counted.
#include "conversion/conversion_routes.hpp"

#include "conversion/conversion_metrics.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace silk::conversion {
namespace {

std::string source_file(const std::string& name) {
  std::ifstream in(std::string(PROJECT_SOURCE_DIR) + "/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each label's values the service can count, by label name.
std::map<std::string, std::set<std::string>> emitted_labels() {
  const RouteFacts facts = route_facts();
  std::map<std::string, std::set<std::string>> labels;
  for (const CountedRoute& route : facts.counted_routes) {
    labels["route"].insert(route.path);
    labels["type"].insert(route.types.begin(), route.types.end());
  }
  labels["outcome"].insert(facts.outcomes.begin(), facts.outcomes.end());
  for (const std::optional<ToolLimit> limit : counted_limits) labels["limit"].emplace(limit_label(limit));
  labels["route"].insert("other");  // the request counts' every other path
  for (const std::string& path : facts.tool_paths) labels["tool"].insert(path.substr(path.rfind('/') + 1));
  return labels;
}

// The values a PromQL text matches each of these labels against
// (`outcome!~"ok|bad_request"`, JSON-escaped quotes too); Grafana's variables
// are left out.
std::map<std::string, std::set<std::string>> matched_labels(const std::string& text) {
  static const std::regex matcher(R"re(\b(route|type|outcome|limit|tool)\s*(=~|!~|!=|=)\s*\\?"([^"\\]*)\\?")re");
  std::map<std::string, std::set<std::string>> labels;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), matcher); it != std::sregex_iterator(); ++it) {
    std::stringstream alternatives((*it)[3].str());
    for (std::string value; std::getline(alternatives, value, '|');) {
      if (!value.empty() && value[0] != '$' && value != ".*" && value != ".+") labels[(*it)[1].str()].insert(value);
    }
  }
  return labels;
}

TEST(RouteFacts, EveryCountedLabelIsDocumented) {
  const std::string operations = source_file("docs/OPERATIONS.md");
  const std::size_t start = operations.find("## Metrics");
  ASSERT_NE(start, std::string::npos);
  const std::string metrics = operations.substr(start, operations.find("\n## ", start + 1) - start);
  for (const auto& [label, values] : emitted_labels()) {
    for (const std::string& value : values) {
      EXPECT_TRUE(metrics.find("`" + value + "`") != std::string::npos ||
                  metrics.find("\"" + value + "\"") != std::string::npos)
          << label << "=\"" << value << "\" is counted but not in docs/OPERATIONS.md's metrics";
    }
  }
}

TEST(RouteFacts, AlertsAndPanelsMatchOnlyCountedLabels) {
  const std::map<std::string, std::set<std::string>> emitted = emitted_labels();
  for (const char* file : {"deploy/prometheus/alerts.yml", "deploy/grafana/silkbridge.json"}) {
    SCOPED_TRACE(file);
    const std::string text = source_file(file);
    ASSERT_FALSE(text.empty());
    const std::map<std::string, std::set<std::string>> matched = matched_labels(text);
    EXPECT_FALSE(matched.empty()) << "no label matcher found: the pattern no longer reads the file";
    for (const auto& [label, values] : matched) {
      for (const std::string& value : values) {
        EXPECT_TRUE(emitted.at(label).contains(value)) << label << "=\"" << value << "\" is never counted";
      }
    }
  }
}

}  // namespace
}  // namespace silk::conversion
