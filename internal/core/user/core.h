// The user core: every rule of the console's accounts. It creates the default administrator,
// makes arithmetic captchas, checks logins (captcha, account state, allow-lists, lock-out,
// password), changes passwords and removes old captchas.
//
// A login's checks run in a fixed order and the first failure ends it:
//   1. the captcha: unknown, used or expired captchas are refused; an existing, unused and
//      unexpired captcha is consumed by this check whether its answer is right or wrong, so a
//      captcha allows exactly one guess. In debug mode the configured fixed answer (when not
//      empty) passes whatever the captcha ID is.
//   2. the account: it exists, is enabled, is not a developer account ("dev"), and its MAC and
//      IPv4 allow-lists admit the client;
//   3. the lock: while a lock of the account at the client's address is in force the login
//      is refused before its password is looked at, and such attempts do not count;
//   4. the password (bcrypt). A wrong one counts against the account at the client's address
//      and locks that pair by LockLength (login_locks.h); a right one clears the pair and
//      starts a background write of the login record (address, MAC, date; the stored attempt
//      count and lock end back to 0) that nothing waits for.
// Locks are kept by account and address together because anyone can send wrong passwords: a
// lock of the whole account would let a stranger shut its owner out. The captcha is limited
// to kCaptchaBurst per kCaptchaPeriod from one address, and an answer for a captcha that is
// unknown, used or expired is refused before anything is counted.
// A password change is refused while the account is locked at the client's address, but its
// wrong current passwords do not count towards the lock (no captcha guards it): they are
// throttled by client address instead, kResetFailures within kResetWindow. A login or a
// change for an unknown user compares against a decoy hash, so it takes the time a wrong
// password takes.
//
// Thread-safety: every operation may run on any number of request threads at once. The
// Core's own state is the locks, the captcha limit and the password change's throttle, each
// thread-safe and bounded; the rest lives in the store.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/core/user/kit.h"
#include "internal/core/user/login_locks.h"
#include "internal/core/user/rate_limit.h"
#include "internal/core/user/storer.h"
#include "internal/core/user/throttle.h"
#include "internal/core/user/user.h"
#include "pkg/errors/error.h"
#include "pkg/logger/logger.h"
#include "pkg/vcode/vcode.h"

namespace morvane::user {

using SystemTime = std::chrono::system_clock::time_point;

// bcrypt cost of every password hash this core makes.
inline constexpr int kPasswordCost = 6;
// The administrator created by Init.
inline constexpr int64_t kAdminID = 222;

// Wrong current passwords of password changes allowed from one address within the window.
inline constexpr int kResetFailures = 5;
inline constexpr std::chrono::seconds kResetWindow{600};

// Captchas one address may ask for at once, and the time in which that many come back.
inline constexpr int kCaptchaBurst = 60;
inline constexpr std::chrono::seconds kCaptchaPeriod{60};

// Client addresses (or account and address pairs) each of the tables above holds at most.
inline constexpr size_t kTrackedAddresses = 10000;

// The captcha a login is given: the captcha's ID and the answer typed.
struct CaptchaAnswer {
  int64_t id = 0;
  std::string answer;
};

struct CoreOptions {
  // The fixed captcha answer that a login accepts in debug mode; empty accepts none.
  std::string debug_captcha;
  // The clock of expiry and lock decisions (the system clock when empty).
  std::function<SystemTime()> now;
  // Runs the login record's write in the background (a detached thread when empty). Tests
  // pass one that runs it at once.
  std::function<void(std::function<void()>)> background;
};

class Core {
 public:
  Core(std::shared_ptr<Storer> store, vcode::VerifyCode vc, logger::Logger log,
       CoreOptions options = {});

  // Creates the administrator (ID kAdminID, name "系统管理员", remark "系统创建") with the
  // bcrypt hash of the SHA-256 hex of `password`, unless a row with that ID exists (softly
  // deleted rows included): such a row stays as it is. Returns the stored or created row, or
  // the store's error unchanged.
  Result<User> Init(std::string_view username, std::string_view password) const;

  // Makes and stores a captcha valid for `lifetime`, asked for under `key` from `ip`. Returns
  // its ID and the image as "data:image/png;base64,...". ErrLoginLimiter when `ip` asked for
  // more than the captcha limit allows; ErrServer when the generator or the drawing fails
  // (the row then stays), ErrStore when the row cannot be stored.
  KitResult<std::pair<int64_t, std::string>> CreateCaptcha(std::string_view key,
                                                           std::chrono::nanoseconds lifetime,
                                                           std::string_view ip) const;

  // Read-only: whether `answer` is the stored answer of captcha `id`. ErrCaptchaWrong with
  // "验证码不存在", "验证码已被使用" or "验证码已过期" (valid up to its expiry instant
  // included); ErrStore for other read failures.
  KitResult<bool> CheckCaptcha(int64_t id, std::string_view answer) const;

  // The login described in the file comment. Returns the user as read.
  KitResult<User> Login(const LoginInput& in) const;

  // Changes the password of `username` after checking `password`, storing the bcrypt hash of
  // `new_password` and clearing the account's wrong passwords from `client_ip`. ErrBadRequest
  // "密码不合法" for a new password under 8 bytes; ErrLoginLimiter while `client_ip` is
  // throttled; ErrNotFound when there is no such user; ErrAccountDisabled while the account
  // is locked at `client_ip`; ErrNameOrPasswd for a wrong current password (throttled, not
  // counted on the account); ErrStore for store failures.
  KitStatus ResetPassword(std::string_view username, std::string_view password,
                          std::string_view new_password, std::string_view client_ip) const;

  // The number of users with that name; the store's error unchanged.
  Result<int64_t> VerifyUsername(std::string_view username) const;

  // The body of the scheduled task "CleanVcode": deletes captchas older than `age`; the
  // store's error unchanged.
  Status CleanVcode(std::chrono::nanoseconds age) const;

 private:
  SystemTime Now() const;
  // Step 1 of a login: checks and consumes the captcha.
  KitStatus PassCaptcha(const CaptchaAnswer& captcha, std::string_view username, bool debug) const;
  // The account checks before the password: state, allow-lists, lock.
  KitStatus CheckAccount(const User& user, const LoginInput& in) const;
  // ErrAccountDisabled while the user is locked at `address`.
  KitStatus CheckLock(const User& user, std::string_view address) const;
  // Compares the password; on a mismatch counts it against the user at `address` and returns
  // ErrNameOrPasswd with the comparison's text.
  KitStatus CheckPassword(const User& user, std::string_view password,
                          std::string_view address) const;
  // Starts the background write of a successful login.
  void RecordLogin(const User& user, const LoginInput& in) const;
  // Compares `password` with a decoy hash, for the time it takes.
  static void SpendComparisonTime(std::string_view password);

  // Constant after construction.
  const std::shared_ptr<Storer> store_;
  const vcode::VerifyCode vc_;
  const logger::Logger log_;
  const CoreOptions options_;
  // The pointees are thread-safe.
  const std::shared_ptr<LoginLocks> locks_;
  const std::shared_ptr<RateLimit> captcha_limit_;
  const std::shared_ptr<FailureThrottle> reset_throttle_;
};

}  // namespace morvane::user
