// Image drawing of VerifyCode (libgd with a TrueType font).
#include <gd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "pkg/base64/base64.h"
#include "pkg/cryptoutil/random.h"
#include "pkg/vcode/font.h"
#include "pkg/vcode/vcode.h"

namespace morvane::vcode {
namespace {

constexpr double kPointSize = 16.0;
constexpr double kMinPointSize = 6.0;
constexpr int kMargin = 8;               // room for tilted glyphs at both ends
constexpr int kGap = 1;                  // extra pixels between glyphs
constexpr uint32_t kMaxTiltMilli = 200;  // tilt of a glyph, in milliradians either way

struct ImageDeleter {
  void operator()(gdImage* im) const { gdImageDestroy(im); }
};
using ImagePtr = std::unique_ptr<gdImage, ImageDeleter>;

// libgd's font cache must be set up once before threads draw text at the same time.
void SetupFontCache() {
  static std::once_flag once;
  std::call_once(once, [] { gdFontCacheSetup(); });
}

// The text cut into UTF-8 characters, so each can be drawn on its own.
std::vector<std::string> SplitCharacters(std::string_view text) {
  std::vector<std::string> out;
  for (unsigned char c : text) {
    if (out.empty() || (c & 0xC0) != 0x80) out.emplace_back();
    out.back().push_back(static_cast<char>(c));
  }
  return out;
}

struct Box {
  int left, right, top, bottom;  // relative to the drawing origin on the baseline
};

Result<Box> Measure(const std::string& font, double points, const std::string& text) {
  int r[8];
  const char* err = gdImageStringFT(nullptr, r, 0, const_cast<char*>(font.c_str()), points, 0.0, 0,
                                    0, const_cast<char*>(text.c_str()));
  if (err != nullptr) return Errorf("captcha font {}: {}", font, err);
  return Box{r[0], r[2], r[5], r[1]};
}

// Point size at which the characters fit the image width between the margins.
Result<double> FitPointSize(const std::string& font, const std::vector<std::string>& chars) {
  double points = kPointSize;
  for (int round = 0; round < 4; ++round) {
    int width = 0;
    for (const auto& c : chars) {
      auto box = Measure(font, points, c);
      if (!box) return Unexpected(box.error());
      width += box->right - box->left + kGap;
    }
    const int room = VerifyCode::kWidth - 2 * kMargin;
    if (width <= room || points <= kMinPointSize) return points;
    points = std::max(kMinPointSize, points * room / width - 0.25);
  }
  return points;
}

Result<int> RandomInRange(int low, int high) {
  auto v = cryptoutil::RandomBelow(static_cast<uint32_t>(high - low + 1));
  if (!v) return Unexpected(v.error());
  return low + static_cast<int>(*v);
}

// Draws each character in its own dark colour with a small tilt and vertical jitter.
Status DrawText(gdImage* im, const std::string& font, std::string_view text) {
  const auto chars = SplitCharacters(text);
  if (chars.empty()) return {};
  auto points = FitPointSize(font, chars);
  if (!points) return Unexpected(points.error());
  std::vector<Box> boxes;
  int width = 0;
  for (const auto& c : chars) {
    auto box = Measure(font, *points, c);
    if (!box) return Unexpected(box.error());
    boxes.push_back(*box);
    width += box->right - box->left + kGap;
  }
  auto digit = Measure(font, *points, "0");
  if (!digit) return Unexpected(digit.error());
  const int baseline = (VerifyCode::kHeight + (digit->bottom - digit->top)) / 2;
  int x = (VerifyCode::kWidth - width) / 2;
  for (size_t i = 0; i < chars.size(); ++i) {
    int rgb[3];
    for (int& v : rgb) {
      auto c = RandomInRange(0, 120);
      if (!c) return Unexpected(c.error());
      v = *c;
    }
    auto tilt = RandomInRange(-static_cast<int>(kMaxTiltMilli), kMaxTiltMilli);
    auto jitter = RandomInRange(-2, 2);
    if (!tilt || !jitter) return Unexpected((!tilt ? tilt : jitter).error());
    int ignored[8];
    const char* err = gdImageStringFT(
        im, ignored, gdTrueColor(rgb[0], rgb[1], rgb[2]), const_cast<char*>(font.c_str()), *points,
        *tilt / 1000.0, x - boxes[i].left, baseline + *jitter, const_cast<char*>(chars[i].c_str()));
    if (err != nullptr) return Errorf("captcha font {}: {}", font, err);
    x += boxes[i].right - boxes[i].left + kGap;
  }
  return {};
}

}  // namespace

Result<std::string> VerifyCode::DrawCaptcha(std::string_view question) const {
  SetupFontCache();
  ImagePtr im(gdImageCreateTrueColor(kWidth, kHeight));
  if (!im) return Errorf("captcha: cannot create image");
  gdImageFilledRectangle(im.get(), 0, 0, kWidth - 1, kHeight - 1, gdTrueColor(255, 255, 255));
  auto font = font_path_.empty() ? BuiltInFontPath() : Result<std::string>(font_path_);
  if (!font) return Unexpected(font.error());
  auto drawn = DrawText(im.get(), *font, question);
  if (!drawn) return Unexpected(drawn.error());
  int size = 0;
  void* png = gdImagePngPtr(im.get(), &size);
  if (png == nullptr) return Errorf("captcha: cannot encode PNG");
  std::string bytes(static_cast<const char*>(png), static_cast<size_t>(size));
  gdFree(png);
  return "data:image/png;base64," + base64::Encode(bytes);
}

}  // namespace morvane::vcode
