#include "cmd/server/gat1400_provider.h"

#include <chrono>

#include "cmd/server/gat1400_store_provider.h"
#include "internal/config/paths.h"
#include "internal/core/gat1400/objects/filer.h"
#include "pkg/httpclient/client.h"

namespace morvane::app {
namespace {

constexpr std::chrono::milliseconds kLinkTimeout{5000};

}  // namespace

Result<std::pair<std::shared_ptr<gat1400::Core>, CleanupAction>> NewGAT1400Core(
    const version::Core& version, std::shared_ptr<orm::DB> db, const config::Bootstrap& config,
    const logger::Logger& log, const crontab::Registrar& register_task) {
  auto store = NewGAT1400Store(version, std::move(db));
  if (!store) return Unexpected(store.error());
  auto filer = gat1400::NewLocalWriter(config.gat1400, config::ProgramDir(), config::ConfigDir());
  if (!filer) return Unexpected(filer.error());
  auto client = std::make_shared<const httpclient::CurlTransport>(
      httpclient::CurlOptions{.timeout = kLinkTimeout});
  gat1400::CoreOptions options;
  options.log = log;
  auto core = gat1400::NewCore(config.gat1400.server_id, *store, *filer, std::move(client), config,
                               std::move(options));
  if (!core) return Unexpected(core.error());

  // The tasks hold the Core weakly: the wiring's owner destroys it at shut-down, which stops
  // and joins its loops, and a task that fires after that does nothing.
  const std::weak_ptr<gat1400::Core> weak = *core;
  register_task("CleanNotificationRecords", [weak](const crontab::Params& params) -> Status {
    if (auto core = weak.lock()) return core->federation().CleanNotificationRecords(params.expired);
    return {};
  });
  register_task("ResetCollionCount", [weak](const crontab::Params&) -> Status {
    if (auto core = weak.lock()) core->registry().RecountToday();
    return {};
  });
  // The retention of each analysed kind ("CleanFace" and the others); a duration of 0 or
  // less deletes nothing, and the task reports success either way.
  gat1400::kinds::Analysed::ForEach([&]<class Kind>(Kind) {
    register_task(std::string(Kind::kRetention.task), [weak](const crontab::Params& params) {
      if (auto core = weak.lock()) core->objects().Expire<Kind>(params.expired);
      return Status{};
    });
  });
  register_task("CleanNotifications", [weak](const crontab::Params& params) -> Status {
    if (auto core = weak.lock())
      return core->federation().DelNotificationByDuration(params.expired);
    return {};
  });
  return std::make_pair(*core, CleanupAction([weak] {
    if (auto core = weak.lock()) core->federation().Close();
  }));
}

}  // namespace morvane::app
