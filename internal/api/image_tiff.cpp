#include "internal/api/image_tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace morvane::api {
namespace {

// No single buffer of libtiff's own (a strip, a tile, a tag's values) may be larger: a
// crafted directory cannot make it allocate more than this for one piece.
constexpr tmsize_t kMaxLibtiffAllocation = 256 << 20;

// The bytes libtiff reads through its client procedures.
struct Source {
  explicit Source(std::string_view b) : bytes(b) {}
  const std::string_view bytes;
  toff_t at = 0;
  std::string error;  // libtiff's first error message
};

tmsize_t Read(thandle_t h, void* out, tmsize_t n) {
  auto* s = static_cast<Source*>(h);
  if (n <= 0 || s->at >= s->bytes.size()) return 0;
  const size_t count = std::min<size_t>(static_cast<size_t>(n), s->bytes.size() - s->at);
  std::memcpy(out, s->bytes.data() + s->at, count);
  s->at += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t Write(thandle_t, void*, tmsize_t) { return 0; }

toff_t Seek(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<Source*>(h);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = s->at;
  if (whence == SEEK_END) base = s->bytes.size();
  s->at = base + offset;
  return s->at;
}

int Close(thandle_t) { return 0; }
toff_t Size(thandle_t h) { return static_cast<Source*>(h)->bytes.size(); }
int Map(thandle_t, void**, toff_t*) { return 0; }
void Unmap(thandle_t, void*, toff_t) {}

int KeepError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* s = static_cast<Source*>(user);
  if (s->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    s->error = module != nullptr && *module != '\0' ? std::string(module) + ": " + text : text;
  }
  return 1;  // handled: libtiff prints nothing
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Opens `source` read-only and unmapped ("rm"); null with source->error set on failure.
TiffPtr Open(Source& source) {
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                       TIFFOpenOptionsFree);
  if (!options) {
    source.error = "out of memory";
    return nullptr;
  }
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibtiffAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepError, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, nullptr);
  TiffPtr tif(TIFFClientOpenExt("picture", "rm", &source, Read, Write, Seek, Close, Size, Map,
                                Unmap, options.get()));
  if (!tif && source.error.empty()) source.error = "not a TIFF picture";
  return tif;
}

TiffSize FirstPageSize(TIFF* tif) {
  uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  return TiffSize{width, height};
}

}  // namespace

bool LooksLikeTiff(std::string_view b) {
  if (b.size() < 4) return false;
  const std::string_view head = b.substr(0, 4);
  return head == std::string_view("II*\0", 4) || head == std::string_view("MM\0*", 4) ||
         head == std::string_view("II+\0", 4) || head == std::string_view("MM\0+", 4);
}

tl::expected<TiffSize, std::string> ReadTiffSize(std::string_view bytes) {
  Source source(bytes);
  TiffPtr tif = Open(source);
  if (!tif) return tl::unexpected(source.error);
  return FirstPageSize(tif.get());
}

tl::expected<std::vector<unsigned char>, std::string> DecodeTiffRgb(std::string_view bytes) {
  Source source(bytes);
  TiffPtr tif = Open(source);
  if (!tif) return tl::unexpected(source.error);
  char why[1024] = "";
  if (TIFFRGBAImageOK(tif.get(), why) == 0) return tl::unexpected(std::string(why));
  const TiffSize size = FirstPageSize(tif.get());
  const auto pixels = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
  // libtiff fills one packed ABGR word a pixel; each is then narrowed to its three colour
  // bytes in place, front to back, so the buffer never needs a second copy.
  std::vector<unsigned char> out(pixels * 4);
  auto* raster = reinterpret_cast<uint32_t*>(out.data());
  if (TIFFReadRGBAImageOriented(tif.get(), static_cast<uint32_t>(size.width),
                                static_cast<uint32_t>(size.height), raster, ORIENTATION_TOPLEFT,
                                1) == 0) {
    return tl::unexpected(source.error.empty() ? std::string("damaged picture") : source.error);
  }
  for (size_t i = 0; i < pixels; ++i) {
    uint32_t abgr = 0;
    std::memcpy(&abgr, out.data() + i * 4, 4);
    out[i * 3] = static_cast<unsigned char>(TIFFGetR(abgr));
    out[i * 3 + 1] = static_cast<unsigned char>(TIFFGetG(abgr));
    out[i * 3 + 2] = static_cast<unsigned char>(TIFFGetB(abgr));
  }
  out.resize(pixels * 3);
  return out;
}

}  // namespace morvane::api
