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
                              std::string_view new_password) const {
  if (!AcceptableNewPassword(new_password)) return Fail(web::ErrBadRequest.Msg("密码不合法"));
  User user;
  if (auto st = store_->GetUserByUsername(user, username); !st) {
    if (orm::IsErrRecordNotFound(st.error())) return Fail(web::ErrNotFound.With({"用户不存在"}));
    return Fail(web::ErrStore.With({"ResetPassword->GetUserByID", st.error().text()}));
  }
  // The same lock and the same counting as a login, so that the current-password check
  // cannot be used to guess passwords without limit.
  if (auto st = CheckLock(user); !st) return st;
  if (auto st = CheckPassword(user, password); !st) return st;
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
  return {};
}

}  // namespace morvane::user
