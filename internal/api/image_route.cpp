// The image route: a stored file as it is, or resized to JPEG, never from outside the image
// folder.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <limits>

#include "internal/api/collection.h"
#include "internal/api/image_resize.h"
#include "internal/core/gat1400/objects/image_paths.h"
#include "pkg/logger/logger.h"
#include "pkg/web/reply.h"

namespace morvane::api {
namespace {

constexpr std::string_view kNotFoundBody = "\"文件不存在\"";
constexpr std::string_view kImageType = "image/Jpeg";
// When a refused client may ask again: a download or a resize takes about that long.
constexpr std::string_view kRetryAfterSeconds = "1";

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

// The caching headers of every answer about the picture, its errors included; a refusal for
// the server's load carries none, since it would be kept as long. The picture's type comes
// with the picture, and error replies keep their JSON type.
template <class Reply>
void CacheFor1Hour(Reply& reply) {
  reply.Header("Cache-Control", "max-age=3600");
  reply.Header("Expires", ExpiresIn1Hour());
}

// The reply of a resize.
void AnswerResize(web::DeferredReply& reply, tl::expected<std::string, ResizeFailure> jpeg,
                  const logger::Logger& log) {
  if (jpeg) return reply.Data(200, kImageType, std::move(*jpeg));
  switch (jpeg.error().kind) {
    case ResizeFailure::kNotImage:
      reply.JSON(404, kNotFoundBody);
      return;
    case ResizeFailure::kBadTarget:
      web::Fail(reply, web::ErrBadRequest.Msg("请求参数不正确").With({jpeg.error().text}));
      return;
    case ResizeFailure::kTooLarge:
      web::Fail(reply, web::ErrBadRequest.Msg("图片尺寸过大，无法缩放").With({jpeg.error().text}));
      return;
    case ResizeFailure::kEncode:
      log.Error(jpeg.error().text);
      web::Fail(reply, web::ErrServer);
      return;
  }
}

}  // namespace

Collection::Collection(gat1400::Core& view, std::string prefix_dir, logger::Logger log,
                       size_t downloads_per_address)
    : view_(view),
      prefix_dir_(std::move(prefix_dir)),
      log_(std::move(log)),
      downloads_(server::AddressSlots::New(
          std::numeric_limits<size_t>::max(),
          downloads_per_address ? downloads_per_address : kDefaultImageDownloadsPerAddress)),
      resizes_(std::make_unique<ResizeQueue>([this](ResizeJob& job) { Resize(job); },
                                             kMaxConcurrentResizes,
                                             kMaxConcurrentResizes * kWaitingResizesPerSlot)) {}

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
  std::string path = gat1400::CleanPath(folder + "/" + c.Param("path"));
  if (*w == 0 && *h == 0) return Download(c, path);
  QueueResize(c, std::move(path), static_cast<int>(*w), static_cast<int>(*h));
}

void Collection::Download(web::Context& c, const std::string& path) const {
  auto slot = downloads_->Acquire(c.ClientIP());
  if (!slot) {
    c.Header("Retry-After", std::string(kRetryAfterSeconds));
    c.JSON(429, R"({"msg":"图片下载已达上限"})");
    return;
  }
  CacheFor1Hour(c);
  // Only a regular file inside the folder is opened; anything else is "not there".
  auto fd = gat1400::OpenFileInside(prefix_dir_, path);
  if (!fd) return c.JSON(404, kNotFoundBody);
  auto file = server::FileBody::Adopt(*fd);
  if (!file) return c.JSON(404, kNotFoundBody);
  file->Hold(std::move(slot));  // given back once the body is out or the client gone
  c.SendFile(200, kImageType, std::move(*file));
}

void Collection::QueueResize(web::Context& c, std::string path, int width, int height) const {
  ResizeJob job{std::move(path), width, height, c.Defer()};
  if (!job.reply) return;
  if (!resizes_->TryPost(std::move(job))) {
    job.reply->Header("Retry-After", std::string(kRetryAfterSeconds));
    job.reply->JSON(503, R"({"msg":"图片缩放繁忙，请稍后重试"})");
  }
}

void Collection::Resize(ResizeJob& job) const {
  web::DeferredReply& reply = *job.reply;
  // A client that left while its resize waited costs no decoding.
  if (reply.Done()) return;
  CacheFor1Hour(reply);
  try {
    auto bytes = gat1400::ReadFileInside(prefix_dir_, job.path);
    if (!bytes) return reply.JSON(404, kNotFoundBody);
    AnswerResize(reply, ResizeToJpeg(*bytes, job.width, job.height), log_);
  } catch (const std::exception& e) {
    log_.Error("image resize", {{"err", std::string_view(e.what())}});
    web::Fail(reply, web::ErrServer);
  }
}

}  // namespace morvane::api
