/*
 * Turns the embedded page files into routes, each with its bytes, content type and headers bound
 * into a handler when the routes are built. A settings.json made here joins them and goes through
 * the same path and type helpers. Requests are answered from memory, so the token setting the page
 * sees is fixed at that moment.
 */
#include "shell/app_page.hpp"

#include "shell/app_files.hpp"

#include <array>
#include <utility>

namespace silk::shell {
namespace {

struct FileType {
  std::string_view extension;
  std::string_view content_type;
};

constexpr std::array file_types{
    FileType{".html", "text/html; charset=utf-8"},
    FileType{".css", "text/css; charset=utf-8"},
    FileType{".js", "text/javascript; charset=utf-8"},
    FileType{".svg", "image/svg+xml"},
    FileType{".json", "application/json"},
};

// The first matching ending wins: "app.js" gives text/javascript. A new kind of script or
// stylesheet needs a row in the table, since with nosniff a browser refuses those as
// application/octet-stream.
std::string_view content_type_of(std::string_view name) {
  for (const FileType& type : file_types) {
    if (name.ends_with(type.extension)) return type.content_type;
  }
  return "application/octet-stream";
}

std::string path_of(std::string_view name) {
  // The index takes the page's own path; "app.js" becomes "/v1/app/app.js".
  if (name == "index.html") return std::string(app_path);
  return std::string(app_path) + "/" + std::string(name);
}

Handler file_handler(std::string_view content_type, std::string bytes) {
  // The handler owns the bytes, but content_type is only a view: it must point at text that lasts,
  // as the literals above do.
  return {"app_file", [content_type, bytes = std::move(bytes)](RequestContext& context) {
            context.set_header("Content-Type", content_type);
            context.set_header("Content-Security-Policy", app_content_security_policy);
            context.set_header("X-Content-Type-Options", "nosniff");
            context.set_header("Referrer-Policy", "no-referrer");
            context.set_header("Cache-Control", "no-cache");
            context.write(bytes);
          }};
}

}  // namespace

std::vector<AppRoute> app_routes(bool token_required) {
  std::vector<AppRoute> routes;
  for (const AppFile& file : app_files()) {
    routes.push_back({path_of(file.name), file_handler(content_type_of(file.name), std::string(file.bytes))});
  }
  const std::string settings = token_required ? "{\"token_required\":true}\n" : "{\"token_required\":false}\n";
  routes.push_back({path_of("settings.json"), file_handler(content_type_of("settings.json"), settings)});
  return routes;
}

support::SettingRead<bool> read_app_setting(const support::EnvironmentLookup& lookup) {
  const char* text = support::setting_text(lookup, "SILKBRIDGE_APP");
  if (text == nullptr || *text == '\0' || std::string_view(text) == "1") return true;
  if (std::string_view(text) == "0") return false;
  return support::refused_setting("SILKBRIDGE_APP", text, "0 (no page) or 1 (the page at /v1/app)");
}

}  // namespace silk::shell
