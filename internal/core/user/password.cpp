// The password change of the user core.
#include "internal/core/user/core.h"
#include "pkg/cryptoutil/bcrypt.h"
#include "pkg/orm/errors.h"

namespace morvane::user {
namespace {

constexpr size_t kMinPassword = 8;

// bcrypt takes at most 72 bytes and stops at a NUL byte: a new password it cannot take whole
// is refused like a short one.
bool AcceptableNewPassword(std::string_view password) {
  return password.size() >= kMinPassword && password.size() <= cryptoutil::kBcryptMaxPassword &&
         password.find('\0') == std::string_view::npos;
}

}  // namespace

KitStatus Core::ResetPassword(std::string_view username, std::string_view password,
                              std::string_view new_password, std::string_view client_ip) const {
  if (!AcceptableNewPassword(new_password)) return Fail(web::ErrBadRequest.Msg("密码不合法"));
  // Wrong current passwords are throttled by the client's address, not counted on the
  // account: counting them would let anyone lock any account without a captcha.
  if (!reset_throttle_->Allowed(client_ip, Now())) {
    return Fail(web::ErrLoginLimiter.With({"尝试次数过多，请稍后再试"}));
  }
  User user;
  if (auto st = store_->GetUserByUsername(user, username); !st) {
    if (!orm::IsErrRecordNotFound(st.error())) {
      return Fail(web::ErrStore.With({"ResetPassword->GetUserByID", st.error().text()}));
    }
    SpendComparisonTime(password);
    reset_throttle_->Failed(client_ip, Now());
    return Fail(web::ErrNotFound.With({"用户不存在"}));
  }
  if (auto st = CheckLock(user, client_ip); !st) return st;
  if (auto match = cryptoutil::BcryptCompare(user.Password, password); !match) {
    reset_throttle_->Failed(client_ip, Now());
    return Fail(web::ErrNameOrPasswd.With({match.error().text()}));
  }
  auto hash = cryptoutil::BcryptHash(new_password, kPasswordCost);
  if (!hash) return Fail(web::ErrServer.With({hash.error().text()}));
  auto st = store_->UpdateUser(user.ID,
                               [&hash](User& u) {
                                 u.Password = *hash;
                                 u.PasswordAttempts = 0;
                                 u.LastLogin.LimitedAt = 0;
                               },
                               {"password", "password_attempts", "last_login_info"});
  if (!st) return Fail(web::ErrStore.With({st.error().text()}));
  locks_->Clear(user.ID, client_ip);
  return {};
}

}  // namespace morvane::user
