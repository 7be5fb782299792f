// Question generation of VerifyCode.
#include <fmt/format.h>

#include "pkg/cryptoutil/random.h"
#include "pkg/vcode/vcode.h"

namespace morvane::vcode {
namespace {

constexpr std::string_view kIdAlphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Draws the numbers of one question and formats it with its answer.
Result<Captcha> MakeQuestion() {
  // The kind chooses both the bounds here and the format below: 0 adds, 1 multiplies, 2 subtracts.
  auto kind = cryptoutil::RandomBelow(3);
  if (!kind) return Unexpected(kind.error());
  // Bounds are exclusive, so 20 yields 0..19. A bound of 0 marks an unused number, which stays 0
  // without a draw.
  uint32_t bounds[3] = {20, 20, 0};                                // addition
  if (*kind == 1) bounds[0] = bounds[1] = 10;                      // multiplication
  if (*kind == 2) bounds[0] = 80, bounds[1] = 20, bounds[2] = 80;  // subtraction
  // Signed, so that a subtraction can go below zero instead of wrapping.
  int64_t n[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (bounds[i] == 0) continue;
    auto v = cryptoutil::RandomBelow(bounds[i]);
    if (!v) return Unexpected(v.error());
    n[i] = *v;
  }
  Captcha c;
  switch (*kind) {
    case 0:
      c.question = fmt::format("{}+{}=?", n[0], n[1]);
      c.answer = std::to_string(n[0] + n[1]);
      break;
    case 1:
      c.question = fmt::format("{}x{}=?", n[0], n[1]);
      c.answer = std::to_string(n[0] * n[1]);
      break;
    default:
      // The first operand is a sum of two draws: 3, 2 and 50 give "5-50=?" with the answer "-45".
      c.question = fmt::format("{}-{}=?", n[0] + n[1], n[2]);
      c.answer = std::to_string(n[0] + n[1] - n[2]);
      break;
  }
  return c;
}

}  // namespace

VerifyCode::VerifyCode(std::string font_path) : font_path_(std::move(font_path)) {}

VerifyCode NewVerifyCode() { return VerifyCode(); }

Result<Captcha> VerifyCode::GenerateIdQuestionAnswer() const {
  auto c = MakeQuestion();
  if (!c) return c;
  // Drawn after the question; if this fails, the finished question is discarded and the error
  // returned.
  auto id = cryptoutil::RandomText(kIdLength, kIdAlphabet);
  if (!id) return Unexpected(id.error());
  c->id = std::move(*id);
  return c;
}

}  // namespace morvane::vcode
