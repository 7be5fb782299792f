#include "internal/api/image_resize.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <turbojpeg.h>

#include <cstdint>
#include <string>
#include <vector>

namespace morvane::api {
namespace {

// A picture whose left half is red and right half blue.
std::vector<unsigned char> TwoColours(int width, int height) {
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = x < width / 2 ? 255 : 0;
      p[2] = x < width / 2 ? 0 : 255;
    }
  }
  return rgb;
}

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
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size);
      },
      &bytes, width, height, 3, rgb.data(), width * 3);
  return bytes;
}

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};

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
  const Case cases[] = {
      {"jpeg, width only", Jpeg(400, 300), 200, 0, 200, 150},
      {"jpeg, height only", Jpeg(400, 300), 0, 100, 133, 100},
      {"jpeg, both", Jpeg(400, 300), 50, 70, 50, 70},
      {"jpeg, 1/8 decode then resize", Jpeg(1600, 1200), 100, 0, 100, 75},
      {"png, enlarged, rounded", Png(40, 30), 201, 0, 201, 151},
      {"thin picture keeps one pixel", Png(400, 2), 100, 0, 100, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = ResizeToJpeg(c.bytes, c.w, c.h);
    ASSERT_TRUE(out) << out.error().text;
    Decoded d = DecodeJpeg(*out);
    EXPECT_EQ(d.width, c.want_w);
    EXPECT_EQ(d.height, c.want_h);
    // Left stays red and right blue: rows, columns and channels are where they belong.
    const size_t mid_row = static_cast<size_t>(d.height / 2) * d.width;
    const unsigned char* left = &d.rgb[(mid_row + 1) * 3];
    const unsigned char* right = &d.rgb[(mid_row + d.width - 2) * 3];
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 60);
    EXPECT_GT(right[2], 200);
    EXPECT_LT(right[0], 60);
  }
}

// Sets the size fields of a picture's header to `side` x `side`.
std::string WithHugeHeader(std::string bytes, uint16_t side = 10000) {
  const char hi = static_cast<char>(side >> 8), lo = static_cast<char>(side & 0xFF);
  if (bytes.rfind("\x89PNG", 0) == 0) {
    const std::string big{'\0', '\0', hi, lo};
    bytes.replace(16, 4, big);
    bytes.replace(20, 4, big);
    return bytes;
  }
  const size_t sof = bytes.find("\xFF\xC0");
  if (sof != std::string::npos) {
    bytes.replace(sof + 5, 4, std::string{hi, lo, hi, lo});
  }
  return bytes;
}

TEST(ImageResize, RefusesWhatIsNoPictureOrTooLargeToDecode) {
  struct Case {
    const char* name;
    std::string bytes;
    ResizeFailure::Kind kind;
  };
  const Case cases[] = {
      {"text", "not a picture", ResizeFailure::kNotImage},
      {"empty", "", ResizeFailure::kNotImage},
      {"huge jpeg header", WithHugeHeader(Jpeg(64, 64)), ResizeFailure::kTooLarge},
      {"huge png header", WithHugeHeader(Png(64, 64)), ResizeFailure::kTooLarge},
      {"png past the decoder's own limit", WithHugeHeader(Png(64, 64), 60000),
       ResizeFailure::kTooLarge},
  };
  for (const auto& c : cases) {
    auto out = ResizeToJpeg(c.bytes, 100, 0);
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error().kind, c.kind) << c.name << ": " << out.error().text;
  }
}

}  // namespace
}  // namespace morvane::api
