#include "internal/core/user/core.h"

#include "pkg/cryptoutil/bcrypt.h"
#include "pkg/cryptoutil/encoding.h"

namespace morvane::user {

Core::Core(std::shared_ptr<Storer> store, vcode::VerifyCode vc, logger::Logger log,
           CoreOptions options)
    : store_(std::move(store)),
      vc_(std::move(vc)),
      log_(std::move(log)),
      options_(std::move(options)),
      locks_(std::make_shared<LoginLocks>(kTrackedAddresses)),
      captcha_limit_(std::make_shared<RateLimit>(kCaptchaBurst, kCaptchaPeriod, kTrackedAddresses)),
      reset_throttle_(
          std::make_shared<FailureThrottle>(kResetFailures, kResetWindow, kTrackedAddresses)) {}

void Core::SpendComparisonTime(std::string_view password) {
  // A hash of the same cost as the stored ones: an unknown name then costs what a wrong
  // password costs, so names cannot be told apart by the time of the answer.
  static const std::string decoy =
      cryptoutil::BcryptHash("decoy password", kPasswordCost).value_or(std::string());
  (void)cryptoutil::BcryptCompare(decoy, password);
}

SystemTime Core::Now() const {
  return options_.now ? options_.now() : std::chrono::system_clock::now();
}

Result<User> Core::Init(std::string_view username, std::string_view password) const {
  User admin;
  admin.ID = kAdminID;
  admin.Name = "系统管理员";
  admin.Enabled = true;
  admin.Remark = "系统创建";
  admin.Username = std::string(username);
  // The console sends the SHA-256 hex of the typed password, so that is what gets hashed.
  auto hash = cryptoutil::BcryptHash(cryptoutil::Sha256Hex(password), kPasswordCost);
  if (!hash) return Unexpected(hash.error());
  admin.Password = std::move(*hash);
  if (auto created = store_->FirstOrCreate(admin); !created) {
    return Unexpected(created.error());
  }
  return admin;
}

Result<int64_t> Core::VerifyUsername(std::string_view username) const {
  return store_->VerifyUsername(username);
}

Status Core::CleanVcode(std::chrono::nanoseconds age) const { return store_->DelVcode(age); }

}  // namespace morvane::user
