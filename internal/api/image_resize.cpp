/*
 * Produces the scaled copy in stages, each of which can end the call with a ResizeFailure.
 * ReadHeader finds the format and the declared size, Plan checks them and settles the target, and
 * only then does ResizeToJpeg take a slot and decode, resize and encode. The format chosen from
 * the header decides which decoder runs. Whatever the source, a decoder hands over tightly packed
 * RGB, which both the resize and the encoder rely on. The turbojpeg handles belong to one call;
 * the slot semaphore is the state that calls share.
 */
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

#include "internal/api/image_tiff.h"

namespace morvane::api {
namespace {

constexpr int kChannels = 3;
constexpr int kQuality = 95;

using Failure = tl::unexpected<ResizeFailure>;

// Lets TjHandle destroy the turbojpeg handle on every return path, early refusals included.
struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

// Rows follow each other without padding, so `rgb` holds width x height x 3 bytes. That is why a
// stride of 0 is passed wherever this buffer is read.
struct Pixels {
  std::vector<unsigned char> rgb;
  int width = 0;
  int height = 0;
};

// kStb stands for whatever is neither JPEG nor TIFF; stb_image then tells the remaining formats
// apart itself.
enum class Format { kJpeg, kTiff, kStb };

// A picture as its header declares it.
struct Header {
  Format format;
  int64_t width;
  int64_t height;
};

Failure NotImage(std::string text) { return Failure({ResizeFailure::kNotImage, std::move(text)}); }

// Without multiplying: two 32-bit sides of a header could overflow the product.
bool Fits(int64_t width, int64_t height) {
  // The sign checks come first, so the division never meets a zero height. For 10000 x 10000 the
  // limit is 40000000 / 10000 = 4000, and a width of 10000 is refused.
  return width > 0 && height > 0 && width <= kMaxImagePixels / height;
}

// The smallest scale that turbojpeg decodes directly and that is still no smaller than the
// target, so the final resize only ever shrinks from a picture close to its size.
tjscalingfactor PickScale(int width, int height, Size target) {
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  // Full size is the starting choice and stays when no smaller scale covers the target, as when
  // enlarging. A 1600 x 1200 picture asked at 100 x 75 gets 1/8, decoded as 200 x 150.
  tjscalingfactor best{1, 1};
  int64_t best_pixels = int64_t{width} * height;
  for (int i = 0; factors && i < count; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num > f.denom) continue;
    const int w = TJSCALED(width, f);
    const int h = TJSCALED(height, f);
    // Both sides must cover the target; one short side would make the final resize enlarge it.
    if (w < target.width || h < target.height) continue;
    if (int64_t{w} * h < best_pixels) {
      best = f;
      best_pixels = int64_t{w} * h;
    }
  }
  return best;
}

uint32_t BigEndian32(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
         uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}
// Goes from the last byte down, so the first byte ends up lowest: 0x40 0x01 gives 0x0140, or 320.
// The caller must have checked that `n` bytes, at most 4, exist from `at`.
uint32_t LittleEndian(std::string_view b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + i]);
  return v;
}

// The size that a PNG, GIF or BMP header declares, read before the decoder sees it: the
// decoder's own header check reports a size past its limits as an unknown format.
std::optional<std::pair<int64_t, int64_t>> DeclaredSize(std::string_view b) {
  // The 8-byte signature is followed by the first chunk's length and type, 4 bytes each, so width
  // starts at 16 and height at 20. The size test covers the last byte read, at 23.
  if (b.size() >= 24 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n") {
    return std::pair<int64_t, int64_t>(BigEndian32(b, 16), BigEndian32(b, 20));
  }
  if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) {
    return std::pair<int64_t, int64_t>(LittleEndian(b, 6, 2), LittleEndian(b, 8, 2));
  }
  if (b.size() >= 26 && b.substr(0, 2) == "BM") {
    // Height is negative for top-down pictures.
    const auto height = static_cast<int32_t>(LittleEndian(b, 22, 4));
    // The height is widened before it is negated, because the lowest 32-bit value has no positive
    // 32-bit counterpart.
    return std::pair<int64_t, int64_t>(static_cast<int32_t>(LittleEndian(b, 18, 4)),
                                       height < 0 ? -int64_t{height} : height);
  }
  return std::nullopt;
}

// stb_image takes its length as an int; longer input is cut to the largest int instead of wrapping
// to a negative length.
int StbLength(std::string_view bytes) {
  return static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX));
}

tl::expected<Header, ResizeFailure> ReadHeader(tjhandle tj, std::string_view bytes) {
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  // JPEG is tried first, and a failure here only means trying the next format, so its error text
  // is dropped.
  if (tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                          &width, &height, &subsamp, &colorspace) == 0) {
    return Header{Format::kJpeg, width, height};
  }
  if (LooksLikeTiff(bytes)) {
    auto size = ReadTiffSize(bytes);
    if (!size) return NotImage(size.error());
    return Header{Format::kTiff, size->width, size->height};
  }
  // A declared side of zero or less is not used; such a picture goes on to stb_image's own header
  // check.
  if (auto declared = DeclaredSize(bytes);
      declared && declared->first > 0 && declared->second > 0) {
    return Header{Format::kStb, declared->first, declared->second};
  }
  int channels = 0;
  if (stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), StbLength(bytes),
                            &width, &height, &channels) == 0) {
    return NotImage("unknown picture format");
  }
  return Header{Format::kStb, width, height};
}

// The size of the copy, or why the picture or the asked size is refused.
tl::expected<Size, ResizeFailure> Plan(const Header& header, int want_w, int want_h) {
  if (!Fits(header.width, header.height)) {
    return Failure(
        {ResizeFailure::kTooLarge, fmt::format("picture of {} x {} pixels exceeds {}", header.width,
                                               header.height, kMaxImagePixels)});
  }
  // Fits has already ensured that both sides are above 0, so the aspect ratio never divides by
  // zero.
  const Size target = TargetSize(header.width, header.height, want_w, want_h);
  // Compared as 64-bit values, before ResizeToJpeg narrows the sides to int.
  if (target.width >= kMaxSide || target.height >= kMaxSide) {
    return Failure({ResizeFailure::kBadTarget,
                    fmt::format("a {} x {} picture asked at {} x {} would be {} x {} pixels; "
                                "sides must stay below {}",
                                header.width, header.height, want_w, want_h, target.width,
                                target.height, kMaxSide)});
  }
  return target;
}

// True when the JPEG carries an Adobe APP14 segment before its scan: CMYK written with one
// holds its inks inverted (0 is full ink), as Photoshop and most writers store it.
bool HasAdobeMarker(std::string_view b) {
  // Starts after the two-byte start-of-image marker. A segment's length counts its own two bytes
  // but not the marker, so a segment at 2 with length 16 is followed by one at 20. Even a length
  // of 0 moves on by 2, so the loop ends.
  for (size_t at = 2; at + 4 <= b.size() && uint8_t(b[at]) == 0xFF;) {
    const uint8_t marker = uint8_t(b[at + 1]);
    if (marker == 0xDA) break;  // start of scan
    const size_t length = size_t(uint8_t(b[at + 2])) << 8 | uint8_t(b[at + 3]);
    if (marker == 0xEE && b.substr(at + 4, 5) == "Adobe") return true;
    at += 2 + length;
  }
  return false;
}

// Decodes a JPEG scaled near the target size. CMYK and YCCK pictures are decoded to their
// inks and turned into RGB with the plain formula (no colour profile), which is what a picture
// from a camera or a scanner needs to be seen.
tl::expected<Pixels, ResizeFailure> DecodeJpeg(tjhandle tj, std::string_view bytes,
                                               const Header& header, Size target) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto width = static_cast<int>(header.width), height = static_cast<int>(header.height);
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  // The header is read again for the colour space, which Header does not carry.
  if (tjDecompressHeader3(tj, data, bytes.size(), &w, &h, &subsamp, &colorspace) != 0) {
    return NotImage(tjGetErrorStr2(tj));
  }
  const bool inks = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  const tjscalingfactor scale = PickScale(width, height, target);
  Pixels out;
  // turbojpeg picks its scale from the output size it is given, so these sides must come from the
  // same TJSCALED rounding that PickScale used.
  out.width = TJSCALED(width, scale);
  out.height = TJSCALED(height, scale);
  const size_t pixels = static_cast<size_t>(out.width) * out.height;
  std::vector<unsigned char> decoded(pixels * (inks ? 4 : kChannels));
  if (tjDecompress2(tj, data, bytes.size(), decoded.data(), out.width, 0, out.height,
                    inks ? TJPF_CMYK : TJPF_RGB, 0) != 0 &&
      tjGetErrorCode(tj) != TJERR_WARNING) {  // a warning still leaves a usable picture
    return NotImage(tjGetErrorStr2(tj));
  }
  if (!inks) {
    out.rgb = std::move(decoded);
    return out;
  }
  // Each channel is what is left of white under its ink and the black ink.
  const bool inverted = HasAdobeMarker(bytes);
  out.rgb.resize(pixels * kChannels);
  for (size_t i = 0; i < pixels; ++i) {
    const unsigned char* cmyk = &decoded[i * 4];
    // Inverted samples already tell how much light is left; plain ones count ink and are
    // subtracted from 255.
    const int k = inverted ? cmyk[3] : 255 - cmyk[3];
    for (int c = 0; c < kChannels; ++c) {
      const int left = inverted ? cmyk[c] : 255 - cmyk[c];
      // Adding 127 rounds to the nearest value: 100 and 130 give 13127 / 255 = 51, where plain
      // division of 13000 would give 50.
      out.rgb[i * kChannels + c] = static_cast<unsigned char>((left * k + 127) / 255);
    }
  }
  return out;
}

// DecodeTiffRgb hands back only the pixels, so the sides are taken from the header read earlier.
tl::expected<Pixels, ResizeFailure> DecodeTiff(std::string_view bytes, const Header& header) {
  auto rgb = DecodeTiffRgb(bytes);
  if (!rgb) return NotImage(rgb.error());
  return Pixels{std::move(*rgb), static_cast<int>(header.width), static_cast<int>(header.height)};
}

tl::expected<Pixels, ResizeFailure> DecodeStb(std::string_view bytes) {
  int width = 0, height = 0, channels = 0;
  // Asking for kChannels makes stb_image convert grey, palette or alpha pictures to RGB;
  // `channels` receives the file's own count and is not used. The memory belongs to stb_image and
  // must go back through stbi_image_free.
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), StbLength(bytes),
                            &width, &height, &channels, kChannels),
      stbi_image_free);
  if (!pixels) return NotImage("damaged picture");
  Pixels out;
  out.width = width;
  out.height = height;
  out.rgb.assign(pixels.get(), pixels.get() + static_cast<size_t>(width) * height * kChannels);
  return out;
}

tl::expected<Pixels, ResizeFailure> Decode(tjhandle tj, std::string_view bytes,
                                           const Header& header, Size target) {
  switch (header.format) {
    case Format::kJpeg:
      return DecodeJpeg(tj, bytes, header, target);
    case Format::kTiff:
      return DecodeTiff(bytes, header);
    case Format::kStb:
      break;
  }
  return DecodeStb(bytes);
}

tl::expected<std::string, ResizeFailure> EncodeJpeg(tjhandle tj, const Pixels& p) {
  // Starting from null lets turbojpeg allocate the output itself, so it must be released with
  // tjFree, also when compression fails after allocating.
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

// With both sides asked, the aspect ratio is ignored and the picture may be stretched. A 400 x 300
// picture asked at height 100 gets width 133.33, rounded to 133.
Size TargetSize(int64_t width, int64_t height, int want_w, int want_h) {
  if (want_w > 0 && want_h > 0) return {want_w, want_h};
  if (want_w > 0) {
    const auto h = std::llround(double(want_w) * double(height) / double(width));
    return {want_w, std::max<int64_t>(1, h)};
  }
  const auto w = std::llround(double(want_h) * double(width) / double(height));
  return {std::max<int64_t>(1, w), want_h};
}

tl::expected<std::string, ResizeFailure> ResizeToJpeg(std::string_view bytes, int want_w,
                                                      int want_h) {
  TjHandle decoder(tjInitDecompress());
  TjHandle encoder(tjInitCompress());
  if (!decoder || !encoder) return Failure({ResizeFailure::kEncode, "turbojpeg unavailable"});
  auto header = ReadHeader(decoder.get(), bytes);
  if (!header) return tl::unexpected(header.error());
  auto target = Plan(*header, want_w, want_h);
  if (!target) return tl::unexpected(target.error());

  static std::counting_semaphore<kMaxConcurrentResizes> slots(kMaxConcurrentResizes);
  // The slot is held through decoding, resizing and encoding. `release` is declared before the
  // pixel buffers, so it is destroyed after them: their memory is freed before the next call gets
  // in.
  slots.acquire();
  struct Release {
    ~Release() { slots.release(); }
  } release;
  auto decoded = Decode(decoder.get(), bytes, *header, *target);
  if (!decoded) return tl::unexpected(decoded.error());

  Pixels resized;
  resized.width = static_cast<int>(target->width);
  resized.height = static_cast<int>(target->height);
  // Plan kept both sides below kMaxSide, so this is at most 2999 x 2999 x 3 bytes, about 27 MB.
  resized.rgb.resize(static_cast<size_t>(resized.width) * resized.height * kChannels);
  // Zero strides mean packed rows. Clamping repeats the border pixels where the filter reaches
  // past the edge, and the linear setting filters the stored values as they are, without gamma
  // conversion.
  if (stbir_resize_uint8_generic(decoded->rgb.data(), decoded->width, decoded->height, 0,
                                 resized.rgb.data(), resized.width, resized.height, 0, kChannels,
                                 STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                                 STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr) == 0) {
    return Failure({ResizeFailure::kEncode, "resize failed"});
  }
  return EncodeJpeg(encoder.get(), resized);
}

}  // namespace morvane::api
