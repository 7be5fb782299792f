// The captcha operations of the user core.
#include "internal/core/user/core.h"
#include "pkg/orm/errors.h"

namespace morvane::user {

// Stores a new captcha and returns its ID with the drawn image; the answer stays in the store.
KitResult<std::pair<int64_t, std::string>> Core::CreateCaptcha(std::string_view key,
                                                               std::chrono::nanoseconds lifetime,
                                                               std::string_view ip) const {
  // The limit per IP is tested first, so a refused request generates nothing and writes no row.
  if (!captcha_limit_->Allow(ip, Now())) {
    return Fail(web::ErrLoginLimiter.With({"验证码请求过于频繁，请稍后再试"}));
  }
  auto qa = vc_.GenerateIdQuestionAnswer();
  // An empty stored answer would match an empty guess in CheckCaptcha.
  if (!qa || qa->question.empty() || qa->answer.empty()) {
    return Fail(web::ErrServer.With({"Q&A == empty", "生成验证码错误"}));
  }
  Vcode v;
  v.Question = qa->question;
  v.Answer = qa->answer;
  v.ExpiresAt = timeutil::Time(
      Now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(lifetime));
  v.Remark = "登录";
  v.IP = std::string(ip);
  v.Key = std::string(key);
  if (auto st = store_->InsertOne(v); !st) {
    return Fail(web::ErrStore.Withf("err[{}] := c.Store.InsertOne(&v)", st.error().text()));
  }
  auto image = vc_.DrawCaptcha(v.Question);
  if (!image) {
    return Fail(web::ErrServer.Withf("img, err[{}] := c.vc.DrawCaptcha(q[{}])",
                                     image.error().text(), v.Question));
  }
  return std::make_pair(v.ID, std::move(*image));
}

// An error means the captcha is missing, used, expired or unreadable; a value of false means only
// that the answer differs. The comparison is exact, including letter case, and nothing is marked
// as used here.
KitResult<bool> Core::CheckCaptcha(int64_t id, std::string_view answer) const {
  Vcode v;
  if (auto st = store_->GetCaptchaByID(v, id); !st) {
    if (orm::IsErrRecordNotFound(st.error())) {
      return Fail(web::ErrCaptchaWrong.Msg("验证码不存在"));
    }
    return Fail(web::ErrStore.With({st.error().text()}));
  }
  if (!v.UsedAt.IsZero()) return Fail(web::ErrCaptchaWrong.Msg("验证码已被使用"));
  // A captcha is still accepted at the exact instant of ExpiresAt.
  if (Now() > v.ExpiresAt.time_point()) return Fail(web::ErrCaptchaWrong.Msg("验证码已过期"));
  return answer == v.Answer;
}

KitStatus Core::PassCaptcha(const CaptchaAnswer& captcha, std::string_view username,
                            bool debug) const {
  // False means the captcha was not marked by this call; an error means the store failed.
  auto consume = [&]() -> KitResult<bool> {
    auto used = store_->UpdateVcodeUsed(captcha.id, username);
    if (!used) return Fail(web::ErrStore.With({"验证码销毁失败", used.error().text()}));
    return *used;
  };
  // The test for an empty option keeps an unset fixed answer from matching an empty guess.
  if (debug && !options_.debug_captcha.empty() && captcha.answer == options_.debug_captcha) {
    // The fixed answer needs no stored captcha; one that exists is used up all the same.
    if (auto used = consume(); !used) return Fail(used.error());
    return {};
  }
  // Errors return before the mark, so an expired captcha is not consumed.
  auto matches = CheckCaptcha(captcha.id, captcha.answer);
  if (!matches) return Fail(debug ? web::ErrCaptchaWrong : matches.error());
  // Consumed before the answer is judged: a captcha allows one guess, right or wrong.
  auto used = consume();
  if (!used) return Fail(used.error());
  if (!*used) {
    // Another login consumed it between the check and the mark.
    return Fail(debug ? web::ErrCaptchaWrong : web::ErrCaptchaWrong.Msg("验证码已被使用"));
  }
  // The mark is already made, so a second try with this ID fails in CheckCaptcha even with the
  // right answer.
  if (!*matches) return Fail(web::ErrCaptchaWrong);
  return {};
}

}  // namespace morvane::user
