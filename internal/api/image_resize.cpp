#include "internal/api/image_resize.h"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <semaphore>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace morvane::api {
namespace {

constexpr int kChannels = 3;
constexpr int kQuality = 95;

using Failure = tl::unexpected<ResizeFailure>;

struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

struct Pixels {
  std::vector<unsigned char> rgb;
  int width = 0;
  int height = 0;
  Size target{0, 0};  // from the picture's own size, before any scaling while decoding
};

Failure TooLarge(int64_t width, int64_t height) {
  return Failure({ResizeFailure::kTooLarge, fmt::format("picture of {} x {} pixels exceeds {}",
                                                        width, height, kMaxImagePixels)});
}

bool Fits(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width * height <= kMaxImagePixels;
}

// The smallest scale that turbojpeg decodes directly and that is still no smaller than the
// target, so the final resize only ever shrinks from a picture close to its size.
tjscalingfactor PickScale(int width, int height, Size target) {
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  tjscalingfactor best{1, 1};
  int64_t best_pixels = int64_t{width} * height;
  for (int i = 0; factors && i < count; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num > f.denom) continue;
    const int w = TJSCALED(width, f);
    const int h = TJSCALED(height, f);
    if (w < target.width || h < target.height) continue;
    if (int64_t{w} * h < best_pixels) {
      best = f;
      best_pixels = int64_t{w} * h;
    }
  }
  return best;
}

// Decodes a JPEG scaled near the asked size; `is_jpeg` is false (and nothing decoded) when
// the bytes are no JPEG.
tl::expected<Pixels, ResizeFailure> DecodeJpeg(tjhandle tj, std::string_view bytes, int want_w,
                                               int want_h, bool& is_jpeg) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  is_jpeg =
      tjDecompressHeader3(tj, data, bytes.size(), &width, &height, &subsamp, &colorspace) == 0;
  if (!is_jpeg) return Pixels{};
  if (!Fits(width, height)) return TooLarge(width, height);
  const Size target = TargetSize(width, height, want_w, want_h);
  const tjscalingfactor scale = PickScale(width, height, target);
  Pixels out;
  out.target = target;
  out.width = TJSCALED(width, scale);
  out.height = TJSCALED(height, scale);
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * kChannels);
  if (tjDecompress2(tj, data, bytes.size(), out.rgb.data(), out.width, 0, out.height, TJPF_RGB,
                    0) != 0 &&
      tjGetErrorCode(tj) != TJERR_WARNING) {  // a warning still leaves a usable picture
    return Failure({ResizeFailure::kNotImage, tjGetErrorStr2(tj)});
  }
  return out;
}

uint32_t BigEndian32(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
         uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}
uint32_t LittleEndian(std::string_view b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + i]);
  return v;
}

// The size that a PNG, GIF or BMP header declares, read before the decoder sees it: the
// decoder's own header check reports a size past its limits as an unknown format.
std::optional<std::pair<int64_t, int64_t>> DeclaredSize(std::string_view b) {
  if (b.size() >= 24 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n") {
    return std::pair<int64_t, int64_t>(BigEndian32(b, 16), BigEndian32(b, 20));
  }
  if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) {
    return std::pair<int64_t, int64_t>(LittleEndian(b, 6, 2), LittleEndian(b, 8, 2));
  }
  if (b.size() >= 26 && b.substr(0, 2) == "BM") {
    // Height is negative for top-down pictures.
    const auto height = static_cast<int32_t>(LittleEndian(b, 22, 4));
    return std::pair<int64_t, int64_t>(static_cast<int32_t>(LittleEndian(b, 18, 4)),
                                       height < 0 ? -int64_t{height} : height);
  }
  return std::nullopt;
}

tl::expected<Pixels, ResizeFailure> DecodeOther(std::string_view bytes, int want_w, int want_h) {
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int len = static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX));
  int width = 0, height = 0, channels = 0;
  if (auto declared = DeclaredSize(bytes); declared && declared->first > 0 &&
                                           declared->second > 0 &&
                                           !Fits(declared->first, declared->second)) {
    return TooLarge(declared->first, declared->second);
  }
  if (stbi_info_from_memory(data, len, &width, &height, &channels) == 0) {
    return Failure({ResizeFailure::kNotImage, "unknown picture format"});
  }
  if (!Fits(width, height)) return TooLarge(width, height);
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(data, len, &width, &height, &channels, kChannels), stbi_image_free);
  if (!pixels) return Failure({ResizeFailure::kNotImage, "damaged picture"});
  Pixels out;
  out.target = TargetSize(width, height, want_w, want_h);
  out.width = width;
  out.height = height;
  out.rgb.assign(pixels.get(), pixels.get() + static_cast<size_t>(width) * height * kChannels);
  return out;
}

tl::expected<std::string, ResizeFailure> EncodeJpeg(tjhandle tj, const Pixels& p) {
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (tjCompress2(tj, p.rgb.data(), p.width, 0, p.height, TJPF_RGB, &jpeg, &size, TJSAMP_420,
                  kQuality, 0) != 0) {
    if (jpeg) tjFree(jpeg);
    return Failure({ResizeFailure::kEncode, tjGetErrorStr2(tj)});
  }
  std::string out(reinterpret_cast<const char*>(jpeg), size);
  tjFree(jpeg);
  return out;
}

}  // namespace

Size TargetSize(int width, int height, int want_w, int want_h) {
  if (want_w > 0 && want_h > 0) return {want_w, want_h};
  if (want_w > 0) {
    const auto h = static_cast<int>(std::lround(double(want_w) * height / width));
    return {want_w, std::max(1, h)};
  }
  const auto w = static_cast<int>(std::lround(double(want_h) * width / height));
  return {std::max(1, w), want_h};
}

tl::expected<std::string, ResizeFailure> ResizeToJpeg(std::string_view bytes, int want_w,
                                                      int want_h) {
  static std::counting_semaphore<kMaxConcurrentResizes> slots(kMaxConcurrentResizes);
  slots.acquire();
  struct Release {
    ~Release() { slots.release(); }
  } release;
  TjHandle decoder(tjInitDecompress());
  TjHandle encoder(tjInitCompress());
  if (!decoder || !encoder) return Failure({ResizeFailure::kEncode, "turbojpeg unavailable"});
  bool is_jpeg = false;
  auto decoded = DecodeJpeg(decoder.get(), bytes, want_w, want_h, is_jpeg);
  if (!is_jpeg) decoded = DecodeOther(bytes, want_w, want_h);
  if (!decoded) return tl::unexpected(decoded.error());

  const Size target = decoded->target;
  Pixels resized;
  resized.width = target.width;
  resized.height = target.height;
  resized.rgb.resize(static_cast<size_t>(target.width) * target.height * kChannels);
  if (stbir_resize_uint8_generic(decoded->rgb.data(), decoded->width, decoded->height, 0,
                                 resized.rgb.data(), target.width, target.height, 0, kChannels,
                                 STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                                 STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr) == 0) {
    return Failure({ResizeFailure::kEncode, "resize failed"});
  }
  return EncodeJpeg(encoder.get(), resized);
}

}  // namespace morvane::api
