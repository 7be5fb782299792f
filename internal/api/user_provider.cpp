/*
 * Assembles the user core at start-up, each step needing the one before: the store over the
 * database, its tables, the core, then the clean-up task. Creating the default account is a
 * separate step that needs the finished core.
 */
#include "internal/api/user_provider.h"

#include <cstdio>
#include <cstdlib>

#include "crontab/crontab.h"
#include "internal/core/user/store/userdb/userdb.h"

namespace morvane::api {

Result<std::shared_ptr<user::Core>> NewUserCore(const version::Core& version,
                                                std::shared_ptr<orm::DB> db,
                                                const logger::Logger& log,
                                                const config::Bootstrap& config,
                                                const TaskRegistrar& register_task) {
  auto store = std::make_shared<userdb::DB>(std::move(db));
  // Returning here means that no core is built and no task registered when the tables could not be
  // prepared.
  if (auto st = store->AutoMigrate(version.IsMigrate()); !st) return Unexpected(st.error());
  user::CoreOptions options;
  options.debug_captcha = config.server.debug_captcha;
  auto core = std::make_shared<user::Core>(store, vcode::NewVerifyCode(), log, options);
  // The lambda holds its own shared_ptr, so the core lives as long as the registered task does.
  register_task("CleanVcode",
                [core](const crontab::Params& params) { return core->CleanVcode(params.expired); });
  return core;
}

Result<std::shared_ptr<user::Core>> NewUserCore(const version::Core& version,
                                                std::shared_ptr<orm::DB> db,
                                                const logger::Logger& log,
                                                const config::Bootstrap& config) {
  return NewUserCore(version, std::move(db), log, config, crontab::Register);
}

void InitDefaultUser(const Usecase& uc) {
  const auto& account = uc.Cfg.default_user;
  if (auto admin = uc.User->Init(account.username, account.password); !admin) {
    std::fprintf(stderr, "init default user: %s\n", admin.error().text().c_str());
    // std::exit does not unwind the stack, so destructors of the callers' local objects do not
    // run.
    std::exit(1);
  }
}

}  // namespace morvane::api
