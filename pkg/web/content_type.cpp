/*
 * Maps a file name to a Content-Type by looking up the text from its last dot in a constant table.
 * A linear scan compares extensions without case, and a name that matches no entry gets the
 * generic binary type.
 */
#include "pkg/web/content_type.h"

#include <array>

#include "pkg/strutil/strutil.h"

namespace morvane::web {
namespace {

struct TypeEntry {
  std::string_view extension;
  std::string_view type;
};

// Extensions keep their leading dot, because the lookup compares the text from the dot on. The
// array size must be raised with each added entry.
constexpr std::array<TypeEntry, 24> kTypes{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".xml", "text/xml; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".bmp", "image/bmp"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".wasm", "application/wasm"},
    {".pdf", "application/pdf"},
}};

}  // namespace

std::string_view ContentTypeByExtension(std::string_view filename) {
  // The last dot decides: "app.min.js" is looked up as ".js", and "/v1.2/readme" as ".2/readme",
  // which matches nothing.
  const size_t dot = filename.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view extension = filename.substr(dot);
    for (const auto& entry : kTypes) {
      if (strutil::EqualFold(extension, entry.extension)) return entry.type;
    }
  }
  return "application/octet-stream";
}

}  // namespace morvane::web
