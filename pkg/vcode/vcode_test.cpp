/*
 * Tests the captcha through its public interface. Generated questions are parsed again and their
 * answers recomputed, while drawn images are decoded from the data URI and their pixels inspected,
 * so no reference picture is needed. Questions are random, so the first test repeats enough to
 * meet all three kinds; the drawing tests use fixed questions, though colours, tilt and jitter
 * still vary between runs.
 */
#include "pkg/vcode/vcode.h"

#include <gd.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "pkg/base64/base64.h"

namespace morvane::vcode {
namespace {

TEST(GenerateIdQuestionAnswer, QuestionsHaveTheirRangesAndCorrectAnswers) {
  const VerifyCode vc = NewVerifyCode();
  // Operands carry no sign, since a subtraction starts from a sum of non-negative numbers; just
  // the answer can be negative. The '-' stands last in the brackets to be read literally.
  const std::regex form(R"((\d+)([+x-])(\d+)=\?)");
  std::set<char> kinds;
  std::set<std::string> ids;
  bool negative = false;
  // With three equally likely kinds, missing one in 600 rounds has a probability of about
  // (2/3)^600, which is negligible.
  for (int i = 0; i < 600; ++i) {
    auto c = vc.GenerateIdQuestionAnswer();
    ASSERT_TRUE(c) << c.error().text();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(c->question, m, form)) << c->question;
    const int a = std::stoi(m[1]), b = std::stoi(m[3]);
    const char op = m[2].str()[0];
    kinds.insert(op);
    int want = 0;
    switch (op) {
      case '+':
        EXPECT_TRUE(a <= 19 && b <= 19) << c->question;
        want = a + b;
        break;
      case 'x':
        EXPECT_TRUE(a <= 9 && b <= 9) << c->question;
        want = a * b;
        break;
      default:
        EXPECT_TRUE(a <= 79 + 19 && b <= 79) << c->question;
        want = a - b;
        negative = negative || want < 0;
    }
    EXPECT_EQ(c->answer, std::to_string(want)) << c->question;
    EXPECT_EQ(c->id.size(), VerifyCode::kIdLength);
    EXPECT_TRUE(std::all_of(c->id.begin(), c->id.end(), ::isalnum)) << c->id;
    ids.insert(c->id);
  }
  EXPECT_EQ(kinds, (std::set<char>{'+', '-', 'x'}));
  EXPECT_TRUE(negative) << "no subtraction below zero in 600 questions";
  // The set drops duplicates, so a smaller size means that an identifier was repeated.
  EXPECT_EQ(ids.size(), 600u);
}

// Decodes a drawn captcha back into an image (nullptr when it is not a PNG data URI).
gdImagePtr DecodeDataUri(const std::string& uri) {
  // Undoes DrawCaptcha's steps in reverse: prefix, Base64, then PNG. The eight signature bytes are
  // checked before libgd gets the data. The caller owns the returned image and must release it
  // with gdImageDestroy.
  const std::string prefix = "data:image/png;base64,";
  if (uri.rfind(prefix, 0) != 0) return nullptr;
  auto png = base64::Decode(std::string_view(uri).substr(prefix.size()));
  if (!png || png->rfind("\x89PNG\r\n\x1a\n", 0) != 0) return nullptr;
  return gdImageCreateFromPngPtr(static_cast<int>(png->size()), png->data());
}

bool IsWhite(gdImagePtr im, int x, int y) {
  const int c = gdImageGetTrueColorPixel(im, x, y);
  return gdTrueColorGetRed(c) == 255 && gdTrueColorGetGreen(c) == 255 &&
         gdTrueColorGetBlue(c) == 255;
}

TEST(DrawCaptcha, DrawsTheWholeQuestionInsideAWhite100x42Png) {
  const VerifyCode vc = NewVerifyCode();
  // The widest questions there are, and a short one.
  for (std::string q : {"98-79=?", "19+19=?", "0x0=?"}) {
    auto uri = vc.DrawCaptcha(q);
    ASSERT_TRUE(uri) << uri.error().text();
    gdImagePtr im = DecodeDataUri(*uri);
    // Must stop here on null, because the size macros below dereference the image.
    ASSERT_NE(im, nullptr) << q;
    EXPECT_EQ(gdImageSX(im), 100);
    EXPECT_EQ(gdImageSY(im), 42);
    int ink = 0, border_ink = 0;
    for (int y = 0; y < 42; ++y) {
      for (int x = 0; x < 100; ++x) {
        if (IsWhite(im, x, y)) continue;
        ++ink;
        // The border is columns 0, 1, 98 and 99 plus rows 0 and 41; ink there suggests a glyph
        // reaching past the edge.
        if (x < 2 || x > 97 || y < 1 || y > 40) ++border_ink;
      }
    }
    // Text was drawn, and no glyph was cut off at an edge.
    EXPECT_GT(ink, 150) << q;
    EXPECT_EQ(border_ink, 0) << q;
    gdImageDestroy(im);
  }
}

TEST(DrawCaptcha, FailsWithoutItsFont) {
  // Construction succeeds because it just stores the path; the font is first needed when drawing.
  const VerifyCode vc("/nonexistent/font.ttf");
  auto uri = vc.DrawCaptcha("1+1=?");
  ASSERT_FALSE(uri);
  EXPECT_NE(uri.error().text().find("/nonexistent/font.ttf"), std::string::npos);
}

// Concurrent logins draw at the same time; libgd's font cache must cope.
TEST(DrawCaptcha, ConcurrentDrawing) {
  const VerifyCode vc = NewVerifyCode();
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        auto uri = vc.DrawCaptcha("12+7=?");
        // The URI prefix alone has 22 characters, so a length above 100 means that image data
        // follows it.
        if (uri && uri->size() > 100) ok++;
      }
    });
  }
  // The threads refer to vc and ok by reference, so they must end before ok is read and both go
  // out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 40);
}

}  // namespace
}  // namespace morvane::vcode
