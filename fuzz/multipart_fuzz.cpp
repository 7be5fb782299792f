// Parses arbitrary bytes as a multipart form body: the first line is the Content-Type, the
// rest the body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pkg/web/multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string_view content_type = input.substr(0, newline);
  const std::string_view body = newline == std::string_view::npos ? "" : input.substr(newline + 1);
  if (auto boundary = morvane::web::MultipartBoundary(content_type)) {
    (void)morvane::web::ParseMultipart(body, *boundary);
  }
  (void)morvane::web::HeaderParam(content_type, "name");
  return 0;
}
