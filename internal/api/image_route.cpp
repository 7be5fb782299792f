// The image route: a stored file as it is, or resized to JPEG, never from outside the image
// folder.
#include <chrono>
#include <ctime>
#include <filesystem>

#include "internal/api/collection.h"
#include "internal/api/image_resize.h"
#include "internal/core/gat1400/objects/image_paths.h"
#include "pkg/logger/logger.h"
#include "pkg/web/reply.h"

namespace morvane::api {
namespace {

constexpr std::string_view kNotFoundBody = "\"文件不存在\"";
constexpr std::string_view kImageType = "image/Jpeg";

// One hour from now in local time, in the layout of RFC 1123 with the zone's abbreviation.
std::string ExpiresIn1Hour() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() +
                                                             std::chrono::hours(1));
  std::tm local{};
  localtime_r(&t, &local);
  char out[64];
  const size_t n = std::strftime(out, sizeof(out), "%a, %d %b %Y %H:%M:%S %Z", &local);
  return std::string(out, n);
}

}  // namespace

void Collection::imgFormat(web::Context& c) const {
  auto w = c.QueryInt("w");
  auto h = c.QueryInt("h");
  if (!w || !h) {
    web::Fail(c, web::ErrBadRequest.With({(!w ? w.error() : h.error()).text()}));
    return;
  }
  // A negative side has no sensible picture: refused like a side that is too large. A side
  // that follows from the picture's aspect ratio is checked once its header is read.
  if (*w >= kMaxSide || *h >= kMaxSide || *w < 0 || *h < 0) {
    web::Fail(c, web::ErrBadRequest.Msg("请求参数不正确"));
    return;
  }
  const std::string& folder = prefix_dir_;
  // The catch-all parameter starts with "/": joined as text, it stays below the folder, and
  // cleaning resolves any ".." before the confinement check.
  const std::string path = gat1400::CleanPath(folder + "/" + c.Param("path"));
  // The picture's type comes with the picture (Data); error replies keep their JSON type.
  c.Header("Cache-Control", "max-age=3600");
  c.Header("Expires", ExpiresIn1Hour());

  // Only a regular file inside the folder is read; anything else is "not there".
  auto bytes = gat1400::ReadFileInside(folder, path);
  if (!bytes) {
    c.JSON(404, kNotFoundBody);
    return;
  }
  if (*w == 0 && *h == 0) {
    c.Data(200, kImageType, std::move(*bytes));
    return;
  }
  auto jpeg = ResizeToJpeg(*bytes, static_cast<int>(*w), static_cast<int>(*h));
  if (jpeg) {
    c.Data(200, kImageType, std::move(*jpeg));
    return;
  }
  switch (jpeg.error().kind) {
    case ResizeFailure::kNotImage:
      c.JSON(404, kNotFoundBody);
      return;
    case ResizeFailure::kBadTarget:
      web::Fail(c, web::ErrBadRequest.Msg("请求参数不正确").With({jpeg.error().text}));
      return;
    case ResizeFailure::kTooLarge:
      web::Fail(c, web::ErrBadRequest.Msg("图片尺寸过大，无法缩放").With({jpeg.error().text}));
      return;
    case ResizeFailure::kEncode:
      log_.Error(jpeg.error().text);
      web::Fail(c, web::ErrServer);
      return;
  }
}

}  // namespace morvane::api
