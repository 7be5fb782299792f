// The arithmetic captcha of the console login: a question such as "7+12=?", its answer, and
// the question drawn as a small PNG image.
//
// Questions, identifiers and the drawing's jitter come from the cryptographic random source,
// so neither the answer nor the next identifier can be predicted from earlier ones.
//
// Thread-safety: a VerifyCode is immutable after construction; any number of login requests
// may use one instance at the same time.
#pragma once

#include <string>
#include <string_view>

#include "pkg/errors/error.h"

namespace morvane::vcode {

// One generated captcha: the identifier under which the caller keeps the answer, the question
// text to draw, and the expected answer in decimal digits (with '-' when negative).
struct Captcha {
  std::string id;
  std::string question;
  std::string answer;
};

class VerifyCode {
 public:
  static constexpr int kWidth = 100;
  static constexpr int kHeight = 42;
  static constexpr size_t kIdLength = 20;

  // A generator drawing with the font built into the program (pkg/vcode/font.h).
  VerifyCode() = default;
  // A generator drawing with the TrueType font file at `font_path`. The font is opened at each
  // drawing, so a missing file shows up as a DrawCaptcha error.
  explicit VerifyCode(std::string font_path);

  // A random identifier and one question of three kinds, picked with equal chance:
  // "a+b=?" (a, b in 0..19), "axb=?" (a, b in 0..9), "a-b=?" (a the sum of one number in
  // 0..79 and one in 0..19, b in 0..79). Fails only when the random source does.
  Result<Captcha> GenerateIdQuestionAnswer() const;

  // Draws `question` in dark colours on a white 100x42 image, without noise or lines, and
  // returns the PNG as "data:image/png;base64,<standard Base64>". Fails when the font cannot
  // be used or the image cannot be encoded.
  Result<std::string> DrawCaptcha(std::string_view question) const;

 private:
  const std::string font_path_;  // empty: the built-in font
};

// The generator of the login, with the built-in font.
VerifyCode NewVerifyCode();

}  // namespace morvane::vcode
