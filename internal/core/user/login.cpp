// The login of the user core and the account checks it shares with the password change.
#include <algorithm>
#include <exception>
#include <thread>

#include <fmt/format.h>

#include "internal/core/user/core.h"
#include "internal/core/user/limiter.h"
#include "pkg/cryptoutil/bcrypt.h"
#include "pkg/orm/errors.h"
#include "pkg/timeutil/clock.h"

namespace morvane::user {
namespace {

// The last second that the local-time texts can show (9999-12-31 23:59:59 UTC).
constexpr int64_t kLastShownSecond = 253402300799;

// floor rounds down even before 1970, where a plain cast would round toward zero: half a second
// before the epoch gives -1, not 0.
int64_t UnixSeconds(SystemTime t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Runs `job` on a thread of its own that nobody joins; when no thread can be started the job
// runs here, so the login record is still written.
void RunDetached(const logger::Logger& log, std::function<void()> job) {
  // The logger and the job are held by value because the thread can outlive the caller's frame.
  // The try sits inside the lambda, since an exception leaving a thread's function ends the
  // process.
  auto guarded = [log, job = std::move(job)] {
    try {
      job();
    } catch (const std::exception& e) {
      log.Error("UpdateUser", {{"err", e.what()}});
    }
  };
  try {
    // The thread gets a copy of `guarded`, so the original can still be run when starting the
    // thread throws.
    std::thread(guarded).detach();
  } catch (const std::exception&) {
    guarded();
  }
}

}  // namespace

KitResult<User> Core::Login(const LoginInput& in) const {
  // The captcha comes first: until it passes, no account is looked up and no password is compared.
  if (auto st = PassCaptcha({in.CaptchaID, in.Captcha}, in.Username, in.Debug); !st) {
    return Fail(st.error());
  }
  User user;
  if (auto st = store_->GetUserByUsername(user, in.Username); !st) {
    if (orm::IsErrRecordNotFound(st.error())) {
      SpendComparisonTime(in.Password);
      return Fail(web::ErrNameOrPasswd.With({"账号不存在"}));
    }
    return Fail(web::ErrStore.With({st.error().text()}));
  }
  // This runs before the password check, so during a lock even the right password is refused. An
  // attempt refused here never reaches Failed, so it neither counts nor lengthens the lock.
  if (auto st = CheckAccount(user, in); !st) return Fail(st.error());
  if (auto st = CheckPassword(user, in.Password, in.IP); !st) return Fail(st.error());
  locks_->Clear(user.ID, in.IP);
  // The outcome of the record does not change the login's result. The returned user is the row as
  // read above, so its LastLogin is still the earlier one.
  RecordLogin(user, in);
  return user;
}

KitStatus Core::CheckAccount(const User& user, const LoginInput& in) const {
  if (!user.Enabled) return Fail(web::ErrAccountDisabled.With({"账号已停用"}));
  if (user.Type == "dev") return Fail(web::ErrAccountDisabled.Msg("开发者账户禁止登录"));
  if (!CheckMac(user.Limit, in.Mac)) {
    return Fail(web::ErrAccountDisabled.With({"mac 地址登录限制"}));
  }
  // The error of CheckIP is replaced, so a malformed address and one outside the ranges look the
  // same to the client.
  if (!CheckIP(user.Limit, in.IP)) {
    return Fail(web::ErrAccountDisabled.With({"ip 地址登录限制"}));
  }
  return CheckLock(user, in.IP);
}

KitStatus Core::CheckLock(const User& user, std::string_view address) const {
  const int64_t lock_end = locks_->LockEnd(user.ID, address, UnixSeconds(Now()));
  if (lock_end == 0) return {};
  const SystemTime shown{std::chrono::seconds(std::min(lock_end, kLastShownSecond))};
  return Fail(
      web::ErrAccountDisabled.Msg(fmt::format("账号已锁定至 {}", timeutil::FormatDateTime(shown)))
          .With({"输入错误密码超过次数"}));
}

KitStatus Core::CheckPassword(const User& user, std::string_view password,
                              std::string_view address) const {
  auto match = cryptoutil::BcryptCompare(user.Password, password);
  if (match) return {};
  // A wrong password that sets a lock is still answered as a wrong password; the lock shows from
  // the next attempt on, through CheckLock.
  locks_->Failed(user.ID, address, UnixSeconds(Now()));
  return Fail(web::ErrNameOrPasswd.With({match.error().text()}));
}

void Core::RecordLogin(const User& user, const LoginInput& in) const {
  LastLoginInfo info;
  info.IP = in.IP;
  info.Mac = in.Mac;
  info.LimitedAt = 0;  // clears a lock stored by earlier versions, which locked whole accounts
  // Ten characters keep just the date of a text such as 2024-05-01 12:00:00.
  info.Time = timeutil::FormatDateTime(Now()).substr(0, 10);
  // The job captures copies and the user's ID, not `this`, `user` or `in`, because it may run
  // after Login has returned.
  auto job = [store = store_, log = log_, uid = user.ID, info = std::move(info)] {
    // UpdateUser reads the row afresh and writes two columns, so a password changed in the
    // meantime is not overwritten with the old hash.
    auto st = store->UpdateUser(uid,
                                [&info](User& u) {
                                  u.LastLogin = info;
                                  u.PasswordAttempts = 0;
                                },
                                {"last_login_info", "password_attempts"});
    if (!st) log.Error("UpdateUser", {{"err", st.error()}, {"uid", uid}});
  };
  if (options_.background) {
    options_.background(std::move(job));
  } else {
    RunDetached(log_, std::move(job));
  }
}

}  // namespace morvane::user
