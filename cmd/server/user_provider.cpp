/*
 * Brings the user area up in two steps: NewUserCore prepares the tables, builds the core and
 * registers its clean-up task, then InitDefaultUser creates the configured account through that
 * core, so it needs the tables in place.
 */
#include "cmd/server/user_provider.h"

#include "internal/core/user/store/userdb/userdb.h"

namespace morvane::app {

Result<std::shared_ptr<user::Core>> NewUserCore(const version::Core& version,
                                                std::shared_ptr<orm::DB> db,
                                                const logger::Logger& log,
                                                const config::Bootstrap& config,
                                                const crontab::Registrar& register_task) {
  auto store = std::make_shared<userdb::DB>(std::move(db));
  if (auto st = store->AutoMigrate(version.IsMigrate()); !st) return Unexpected(st.error());
  user::CoreOptions options;
  options.debug_captcha = config.server.debug_captcha;
  auto core = std::make_shared<user::Core>(store, vcode::NewVerifyCode(), log, options);
  // The handler captures its own shared pointer, so the core lives at least as long as the
  // handler. A refused name does not show here, since no result is read; the caller has to check
  // its registrar.
  register_task("CleanVcode",
                [core](const crontab::Params& params) { return core->CleanVcode(params.expired); });
  return core;
}

Status InitDefaultUser(user::Core& core, const config::Bootstrap& config) {
  const auto& account = config.default_user;
  // Only a failure matters here; the value Init returns on success is not used.
  if (auto admin = core.Init(account.username, account.password); !admin) {
    return Errorf("init default user: {}", admin.error().text());
  }
  return {};
}

}  // namespace morvane::app
