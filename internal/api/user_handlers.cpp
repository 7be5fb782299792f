/*
 * Answers the account requests by turning each into one call on a shared user core and sending the
 * outcome as JSON. A single handler record is built at registration and captured by every route
 * lambda, so it lives as long as the routes do. Handlers that take a body run DecodeBody first,
 * which has already replied when it returns false. After that a handler leaves at its first failed
 * step, so each path ends in one reply. Login also signs a token with the secret kept in the
 * record.
 */
#include "internal/api/user_handlers.h"

#include <chrono>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "pkg/pwstrength/strength.h"
#include "pkg/web/bind.h"
#include "pkg/web/json_error.h"
#include "pkg/web/token.h"
#include "pkg/web/validator.h"

namespace morvane::api {
namespace {

using std::chrono::hours;

// Given to the core when a captcha is made and also reported to the client, so both work from one
// value.
constexpr std::chrono::minutes kCaptchaLifetime{5};
// Counted in bytes, as std::string::size() does.
constexpr size_t kMinNewPassword = 8;
// New passwords the strength estimator scores at or below this are refused.
constexpr int kWeakScore = 2;

// Each record here names its fields once in a list macro, with the JSON key beside the type.
// MORVANE_FIELDS takes that list, and the #undef ends the macro with the record.
struct CaptchaInput {
#define MORVANE_API_CAPTCHA_INPUT_FIELDS(F, E) F(std::string, Username, .Key("username"))
  MORVANE_FIELDS(CaptchaInput, MORVANE_API_CAPTCHA_INPUT_FIELDS)
#undef MORVANE_API_CAPTCHA_INPUT_FIELDS
};

struct CaptchaOutput {
#define MORVANE_API_CAPTCHA_OUTPUT_FIELDS(F, E) \
  F(int64_t, CaptchaID, .Key("captcha_id"))     \
  F(std::string, Base64, .Key("base64"))        \
  F(int64_t, Expired, .Key("expired"))
  MORVANE_FIELDS(CaptchaOutput, MORVANE_API_CAPTCHA_OUTPUT_FIELDS)
#undef MORVANE_API_CAPTCHA_OUTPUT_FIELDS
};

// Must stay above LoginOutput, which holds it by value.
struct LoginUserOutput {
#define MORVANE_API_LOGIN_USER_FIELDS(F, E)  \
  F(int64_t, ID, .Key("id"))                 \
  F(std::string, Username, .Key("username")) \
  F(int64_t, RGroupID, .Key("rgroup_id"))    \
  F(std::string, Name, .Key("name"))
  MORVANE_FIELDS(LoginUserOutput, MORVANE_API_LOGIN_USER_FIELDS)
#undef MORVANE_API_LOGIN_USER_FIELDS
};

struct LoginOutput {
#define MORVANE_API_LOGIN_OUTPUT_FIELDS(F, E) \
  F(std::string, Token, .Key("token"))        \
  F(int64_t, Expires, .Key("expires"))        \
  F(LoginUserOutput, User, .Key("user"))      \
  F(bool, ResetPassword, .Key("reset_password"))
  MORVANE_FIELDS(LoginOutput, MORVANE_API_LOGIN_OUTPUT_FIELDS)
#undef MORVANE_API_LOGIN_OUTPUT_FIELDS
};

struct VerifyOutput {
#define MORVANE_API_VERIFY_OUTPUT_FIELDS(F, E) \
  F(std::string, Username, .Key("username"))   \
  F(bool, Exist, .Key("exist"))
  MORVANE_FIELDS(VerifyOutput, MORVANE_API_VERIFY_OUTPUT_FIELDS)
#undef MORVANE_API_VERIFY_OUTPUT_FIELDS
};

struct ResetPasswordInput {
#define MORVANE_API_RESET_INPUT_FIELDS(F, E) \
  F(std::string, Password, .Key("password")) \
  F(std::string, NewPassword, .Key("new_password"))
  MORVANE_FIELDS(ResetPasswordInput, MORVANE_API_RESET_INPUT_FIELDS)
#undef MORVANE_API_RESET_INPUT_FIELDS
};

struct UsernameOutput {
#define MORVANE_API_USERNAME_OUTPUT_FIELDS(F, E) F(std::string, Username, .Key("username"))
  MORVANE_FIELDS(UsernameOutput, MORVANE_API_USERNAME_OUTPUT_FIELDS)
#undef MORVANE_API_USERNAME_OUTPUT_FIELDS
};

// Decodes the body into `out`; on failure sends the decoding failure reply and returns false.
template <class T>
bool DecodeBody(web::Context& c, T& out) {
  // Text comes back only when binding failed; an empty optional means the body was accepted.
  auto text = web::HanddleJSONErr(web::BindJSON(c, out));
  if (!text) return true;
  web::Fail(
      c, web::ErrBadRequest.With({*text}).Withf("请检查请求类型 {}", c.GetHeader("Content-Type")));
  return false;
}

class UserHandlers {
 public:
  // The secret and the logger are taken by value and moved in, so the record does not depend on
  // the caller's objects after registration.
  UserHandlers(std::shared_ptr<const user::Core> core, std::string jwt, bool debug,
               logger::Logger log)
      : core_(std::move(core)), jwt_(std::move(jwt)), debug_(debug), log_(std::move(log)) {}

  void Captcha(web::Context& c) const {
    CaptchaInput in;
    if (!DecodeBody(c, in)) return;
    auto made = core_->CreateCaptcha(in.Username, kCaptchaLifetime, c.ClientIP());
    if (!made) return web::Fail(c, made.error());
    CaptchaOutput out;
    // The pair holds the ID first and the image text second; the text is moved out because `made`
    // is not used again.
    out.CaptchaID = made->first;
    out.Base64 = std::move(made->second);
    // A span in seconds, not a point in time: 5 minutes gives 300. The `Expires` of a login is a
    // point in time.
    out.Expired = std::chrono::seconds(kCaptchaLifetime).count();
    web::Success(c, out);
  }

  void Login(web::Context& c) const {
    user::LoginInput in;
    if (!DecodeBody(c, in)) return;
    // The address and the debug flag are set after decoding, so they overwrite whatever the body
    // may have put in these fields.
    in.IP = c.ClientIP();
    in.Debug = debug_;
    // Zero and negative IDs are refused here, before the core is asked about the account.
    if (in.CaptchaID <= 0) return web::Fail(c, web::ErrBadRequest.Msg("验证码不能为空"));
    auto account = core_->Login(in);
    if (!account) return web::Fail(c, account.error());
    // 432000 seconds in debug mode, otherwise 7200.
    const std::chrono::seconds lifetime = debug_ ? hours(120) : hours(2);
    // One clock reading serves both the token and the reported expiry; two readings could fall in
    // different seconds and disagree.
    const auto now = std::chrono::system_clock::now();
    auto token = web::NewToken(account->ID, 0, 0, account->Username, jwt_, lifetime, now);
    if (!token) {
      // The cause goes to the log only; the client gets the general server error.
      log_.Error("NewToken", {{"err", token.error()}});
      return web::Fail(c, web::ErrServer);
    }
    LoginOutput out;
    out.Token = std::move(*token);
    // Rounded down to whole seconds: a login at 1000.7 with a lifetime of 7200 reports 8200.
    out.Expires =
        std::chrono::floor<std::chrono::seconds>((now + lifetime).time_since_epoch()).count();
    out.User.ID = account->ID;
    out.User.Username = account->Username;
    out.User.Name = account->Name;
    out.ResetPassword = account->FirstLogin.ResetPW;
    web::Success(c, out);
  }

  void VerifyUsername(web::Context& c) const {
    VerifyOutput out;
    out.Username = c.Query("username");
    auto count = core_->VerifyUsername(out.Username);
    if (!count) return web::Fail(c, count.error());
    // The core returns a count, and any positive count becomes true.
    out.Exist = *count > 0;
    web::Success(c, out);
  }

  // Checks the fields, then the strength, and calls the core last. The old password is only tested
  // for being present here; the core receives it together with the new one.
  void ResetPassword(web::Context& c) const {
    UsernameOutput out;
    out.Username = c.Param("username");
    ResetPasswordInput in;
    if (!DecodeBody(c, in)) return;
    // All three checks run before the result is asked for, so a failed one does not stop those
    // after it.
    web::Validator v;
    v.Check(!in.Password.empty(), "password", "不能为空");
    v.Check(in.NewPassword.size() >= kMinNewPassword, "new_password", "长度不能小于8");
    v.Check(!out.Username.empty(), "username", "参数错误");
    if (auto err = v.Result()) return web::Fail(c, *err);
    // With the limit at 2, a score of 3 is the lowest that passes.
    if (pwstrength::Score(in.NewPassword) <= kWeakScore) {
      return web::Fail(c, web::ErrBadRequest.Msg("密码过于简单"));
    }
    if (auto st = core_->ResetPassword(out.Username, in.Password, in.NewPassword, c.ClientIP());
        !st) {
      return web::Fail(c, st.error());
    }
    web::Success(c, out);
  }

 private:
  // Constant after construction.
  const std::shared_ptr<const user::Core> core_;
  const std::string jwt_;  // the token signing key
  const bool debug_;
  const logger::Logger log_;
};

}  // namespace

void RegisterUser(web::RouterGroup& router, std::shared_ptr<const user::Core> accounts,
                  const std::string& jwt_secret, bool debug, const logger::Logger& log) {
  auto h = std::make_shared<const UserHandlers>(std::move(accounts), jwt_secret, debug, log);
  router.POST("/captcha", [h](web::Context& c) { h->Captcha(c); });
  router.POST("/login", [h](web::Context& c) { h->Login(c); });
  // Held by reference, so the routes below join the router's own group and not a copy; their paths
  // are relative to "/users".
  auto& users = router.Group("/users");
  users.GET("/verify", [h](web::Context& c) { h->VerifyUsername(c); });
  // The name after the colon must match the one ResetPassword passes to Param.
  users.PUT("/:username/reset-password", [h](web::Context& c) { h->ResetPassword(c); });
}

}  // namespace morvane::api
