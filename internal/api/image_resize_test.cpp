/*
 * Exercises ResizeToJpeg with pictures that the tests encode themselves in JPEG, PNG and TIFF. For
 * accepted requests the copy is decoded again, and its size and the colours near its left and
 * right edges are checked. For refusals, the size fields of small real pictures are overwritten,
 * so that the header claims a size the data does not have, and the failure kind shows which check
 * stopped the call. The helpers that build, patch and decode pictures come before the tests that
 * use them.
 */
#include "internal/api/image_resize.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace morvane::api {
namespace {

// A picture whose left half is red and right half blue.
std::vector<unsigned char> TwoColours(int width, int height) {
  // The vector starts at zero, so green is never set and stays 0.
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      // The half is rounded down, so with an odd width the middle column is blue.
      p[0] = x < width / 2 ? 255 : 0;
      p[2] = x < width / 2 ? 0 : 255;
    }
  }
  return rgb;
}

// Encoded with full-resolution chroma, so the border between red and blue is not blurred by
// subsampling before the code under test sees it.
std::string Jpeg(int width, int height) {
  tjhandle tj = tjInitCompress();
  auto rgb = TwoColours(width, height);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_444, 95, 0),
            0);
  std::string bytes(reinterpret_cast<char*>(out), size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

std::string Png(int width, int height) {
  auto rgb = TwoColours(width, height);
  std::string bytes;
  // The writer hands its output to the callback, which appends, so the result is complete however
  // many pieces arrive.
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size);
      },
      &bytes, width, height, 3, rgb.data(), width * 3);
  return bytes;
}

// A TIFF of the two colours, written by libtiff with `compression`, as RGB or as palette
// colours, in strips of a few rows so that a decoder must join them.
std::string Tiff(int width, int height, uint16_t compression = COMPRESSION_NONE,
                 bool palette = false) {
  // A file of this process alone: test processes run side by side, on one machine's /tmp.
  const std::string path =
      ::testing::TempDir() + "/resize_test_" + std::to_string(::getpid()) + ".tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  // A palette picture stores one index byte per pixel, an RGB picture three samples.
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, palette ? 1 : 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, palette ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  // With 300 rows this gives 42 full strips and a last one of 6 rows, so a short final strip is
  // covered too.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 7);
  // An 8-bit palette needs 256 entries per channel, in 16-bit values; all but the two set below
  // stay black.
  std::vector<uint16_t> red(256), green(256), blue(256);
  red[0] = 0xFFFF;   // index 0: red
  blue[1] = 0xFFFF;  // index 1: blue
  if (palette) TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  const auto rgb = TwoColours(width, height);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    const unsigned char* source = &rgb[static_cast<size_t>(y) * width * 3];
    if (palette) {
      // Red pixels become index 0 and blue ones index 1, matching the colour map above. Only the
      // first `width` bytes of `row` are used in this mode.
      for (int x = 0; x < width; ++x) row[x] = source[x * 3] == 255 ? 0 : 1;
    } else {
      std::memcpy(row.data(), source, row.size());
    }
    EXPECT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
  }
  // Closing writes out the remaining data and the directory, so it must come before the file is
  // read back.
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return bytes;
}

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};

// Decodes at full size with turbojpeg directly, so the check does not lean on the decoding code
// being tested.
Decoded DecodeJpeg(const std::string& jpeg) {
  Decoded d;
  tjhandle tj = tjInitDecompress();
  const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
  int subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj, data, jpeg.size(), &d.width, &d.height, &subsamp, &colorspace) == 0) {
    d.rgb.resize(static_cast<size_t>(d.width) * d.height * 3);
    tjDecompress2(tj, data, jpeg.size(), d.rgb.data(), d.width, 0, d.height, TJPF_RGB, 0);
  }
  tjDestroy(tj);
  return d;
}

TEST(ImageResize, ScalesToTheAskedSizeKeepingTheAspectWhereOneSideIsZero) {
  struct Case {
    const char* name;
    std::string bytes;
    int w, h;
    int want_w, want_h;
  };
  // Expected sides follow from the ratio: 40 x 30 at width 201 gives 150.75, so 151; 400 x 2 at
  // width 100 gives 0.5, which rounds up to 1; 2 x 1 at height 1499 gives 2998, still under 3000.
  const Case cases[] = {
      {"jpeg, width only", Jpeg(400, 300), 200, 0, 200, 150},
      {"jpeg, height only", Jpeg(400, 300), 0, 100, 133, 100},
      {"jpeg, both", Jpeg(400, 300), 50, 70, 50, 70},
      {"jpeg, 1/8 decode then resize", Jpeg(1600, 1200), 100, 0, 100, 75},
      {"png, enlarged, rounded", Png(40, 30), 201, 0, 201, 151},
      {"thin picture keeps one pixel", Png(400, 2), 100, 0, 100, 1},
      {"tiff, width only", Tiff(400, 300), 200, 0, 200, 150},
      {"tiff lzw, enlarged", Tiff(40, 30, COMPRESSION_LZW), 0, 90, 120, 90},
      {"tiff deflate, palette", Tiff(64, 48, COMPRESSION_ADOBE_DEFLATE, true), 32, 24, 32, 24},
      {"derived side just below the limit", Png(2, 1), 0, 1499, 2998, 1499},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = ResizeToJpeg(c.bytes, c.w, c.h);
    // Stops the test on a refusal, because the next step reads the value.
    ASSERT_TRUE(out) << out.error().text;
    Decoded d = DecodeJpeg(*out);
    EXPECT_EQ(d.width, c.want_w);
    EXPECT_EQ(d.height, c.want_h);
    // Left stays red and right blue: rows, columns and channels are where they belong.
    const size_t mid_row = static_cast<size_t>(d.height / 2) * d.width;
    // Samples the second pixel from each edge in the middle row. The loose bounds leave room for
    // JPEG loss and for the resize filter.
    const unsigned char* left = &d.rgb[(mid_row + 1) * 3];
    const unsigned char* right = &d.rgb[(mid_row + d.width - 2) * 3];
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 60);
    EXPECT_GT(right[2], 200);
    EXPECT_LT(right[0], 60);
  }
}

// The value of a little-endian TIFF directory entry of type SHORT or LONG set to `value`.
void SetTiffTag(std::string& bytes, uint16_t tag, uint32_t value) {
  auto read = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + i]);
    return v;
  };
  // Bytes 4 to 7 of the file hold the directory's offset. The directory is a 2-byte count followed
  // by 12-byte entries: tag at 0, type at 2, value at 8.
  const uint32_t ifd = read(4, 4);
  for (uint32_t i = 0, n = read(ifd, 2); i < n; ++i) {
    const size_t entry = ifd + 2 + i * 12;
    if (read(entry, 2) != tag) continue;
    // Only as many bytes as the entry's type holds are written, so a SHORT keeps just the low 16
    // bits of `value`.
    const int width = read(entry + 2, 2) == TIFF_SHORT ? 2 : 4;
    for (int b = 0; b < width; ++b) bytes[entry + 8 + b] = static_cast<char>(value >> (8 * b));
  }
}

// Sets the size fields of a picture's header to `width` x `height`.
std::string WithHeaderSize(std::string bytes, uint32_t width, uint32_t height) {
  auto big_endian = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  // The chunk's checksum is left as it was. That does not matter here, because DeclaredSize reads
  // the sides without checking it.
  if (bytes.rfind("\x89PNG", 0) == 0) {
    bytes.replace(16, 4, big_endian(width));
    bytes.replace(20, 4, big_endian(height));
    return bytes;
  }
  if (bytes.rfind("II*", 0) == 0) {
    SetTiffTag(bytes, TIFFTAG_IMAGEWIDTH, width);
    SetTiffTag(bytes, TIFFTAG_IMAGELENGTH, height);
    return bytes;
  }
  // Other formats come back unchanged; JPEG is patched in WithHugeHeader.
  return bytes;
}

// Sets the size fields of a picture's header to `side` x `side`.
std::string WithHugeHeader(std::string bytes, uint16_t side = 10000) {
  const char hi = static_cast<char>(side >> 8), lo = static_cast<char>(side & 0xFF);
  if (bytes.rfind("\x89PNG", 0) == 0 || bytes.rfind("II*", 0) == 0) {
    return WithHeaderSize(std::move(bytes), side, side);
  }
  // After the baseline frame marker come a 2-byte length and a 1-byte precision, so height is at 5
  // and width at 7. Both get the same value; 10000 is written as 0x27 0x10.
  const size_t sof = bytes.find("\xFF\xC0");
  if (sof != std::string::npos) {
    bytes.replace(sof + 5, 4, std::string{hi, lo, hi, lo});
  }
  return bytes;
}

// Every refusal here is decided from the header: the huge and thin pictures below hold only
// 64 x 64 pixels of data, so decoding them would fail as damaged instead.
TEST(ImageResize, RefusesFromTheHeaderWhatIsNoPictureTooLargeOrAskedTooLarge) {
  struct Case {
    const char* name;
    std::string bytes;
    int w, h;
    ResizeFailure::Kind kind;
  };
  // libtiff writes the directory after the strips, so cutting the file in half leaves an offset
  // that points past its end.
  const std::string tiff = Tiff(64, 64);
  // The signature case holds just "II*", since a string built from a literal ends at the zero
  // byte. 10000 x 10000 is 100 million pixels, above the cap of 40 million. 1 x 20 at width 2999
  // derives a height of 59980, and 2 x 1 at height 1500 derives exactly 3000, the first refused
  // side. 1 x 39999999 stays one pixel under the cap, yet derives a height of 119959997001.
  const Case cases[] = {
      {"text", "not a picture", 100, 0, ResizeFailure::kNotImage},
      {"empty", "", 100, 0, ResizeFailure::kNotImage},
      {"tiff signature only", "II*\0garbage", 100, 0, ResizeFailure::kNotImage},
      {"tiff cut short", tiff.substr(0, tiff.size() / 2), 100, 0, ResizeFailure::kNotImage},
      {"huge jpeg header", WithHugeHeader(Jpeg(64, 64)), 100, 0, ResizeFailure::kTooLarge},
      {"huge png header", WithHugeHeader(Png(64, 64)), 100, 0, ResizeFailure::kTooLarge},
      {"png past the decoder's own limit", WithHugeHeader(Png(64, 64), 60000), 100, 0,
       ResizeFailure::kTooLarge},
      {"huge tiff header", WithHugeHeader(tiff), 100, 0, ResizeFailure::kTooLarge},
      {"png sides whose product overflows", WithHeaderSize(Png(64, 64), 0xFFFFFFFF, 0xFFFFFFFF),
       100, 0, ResizeFailure::kTooLarge},
      // Upscaling: the side that follows from the aspect ratio is the one out of bounds.
      {"1 x 20 png at width 2999", WithHeaderSize(Png(64, 64), 1, 20), 2999, 0,
       ResizeFailure::kBadTarget},
      {"20 x 1 png at height 2999", WithHeaderSize(Png(64, 64), 20, 1), 0, 2999,
       ResizeFailure::kBadTarget},
      {"2 x 1 png at height 1500", WithHeaderSize(Png(64, 64), 2, 1), 0, 1500,
       ResizeFailure::kBadTarget},
      {"1 x 20 tiff at width 2999", WithHeaderSize(tiff, 1, 20), 2999, 0,
       ResizeFailure::kBadTarget},
      // A derived side past 32 bits.
      {"1 x 39999999 png at width 2999", WithHeaderSize(Png(64, 64), 1, 39'999'999), 2999, 0,
       ResizeFailure::kBadTarget},
  };
  for (const auto& c : cases) {
    auto out = ResizeToJpeg(c.bytes, c.w, c.h);
    // Must stop the test here on an unexpected success, since there would be no error to read
    // below.
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error().kind, c.kind) << c.name << ": " << out.error().text;
  }
}

}  // namespace
}  // namespace morvane::api
