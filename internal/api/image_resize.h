// Scaled JPEG copies of stored images, for the image route.
//
// JPEG is decoded with libjpeg-turbo, which scales down by 1/2 to 1/8 while decoding so that
// large photos are never decoded whole for a small copy; TIFF with libtiff; PNG, GIF and BMP
// with stb_image. The picture is then resized with the Catmull-Rom filter and encoded as JPEG
// of quality 95. Everything that bounds the work is settled from the picture's header alone,
// before any pixel is decoded: a picture above kMaxImagePixels is refused, and so is an asked
// size whose sides, the one derived from the aspect ratio included, reach kMaxSide. At most
// kMaxConcurrentResizes pictures are decoded at once (a picture under the pixel cap can still
// take hundreds of MB); further calls wait their turn, refusals never wait.
// Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace morvane::api {

// The most pixels (width x height) a stored picture may have to be resized: 40 million,
// above any camera's frame, so a crafted header cannot make the server allocate gigabytes.
inline constexpr int64_t kMaxImagePixels = 40'000'000;

// Sides of a resized copy from this size up are refused, asked or derived.
inline constexpr int64_t kMaxSide = 3000;

// Resizes running at once, process-wide.
inline constexpr int kMaxConcurrentResizes = 2;

struct ResizeFailure {
  enum Kind {
    kNotImage,   // not a picture of a known format, or damaged
    kTooLarge,   // the picture has more than kMaxImagePixels
    kBadTarget,  // the asked size gives a side of kMaxSide or more
    kEncode,     // the JPEG encoder failed
  };
  Kind kind;
  std::string text;
};

// The target size for a picture of `width` x `height` when asked for `want_w` x `want_h`
// (both above 0, or one of them 0): a side of 0 follows from the other by the picture's
// aspect ratio, to the nearest whole pixel and at least 1. Sides are 64-bit, so that a
// derived side of a very thin picture is seen whole by the checks.
struct Size {
  int64_t width;
  int64_t height;
};
Size TargetSize(int64_t width, int64_t height, int want_w, int want_h);

// `bytes` decoded, resized to the target size and encoded as JPEG; waits while
// kMaxConcurrentResizes others run.
tl::expected<std::string, ResizeFailure> ResizeToJpeg(std::string_view bytes, int want_w,
                                                      int want_h);

}  // namespace morvane::api
