#include "internal/core/system/settings.h"

#include "crontab/task_file.h"

namespace morvane::system {
namespace {

tl::unexpected<SettingsError> Failed(SettingsError err) {
  return tl::unexpected<SettingsError>(std::move(err));
}

}  // namespace

ResouceExpirtHour Settings::GetConfigs() const { return HoursFromTasks(engine_.Tasks()); }

SettingsStatus Settings::SetConfigs(const ResouceExpirtHour& hours) {
  if (auto st = CheckHoursRange(hours); !st) return Failed(st.error());
  std::lock_guard lock(write_mu_);
  // The engine reads text durations too, but the file is written back with integers only:
  // a file holding text is refused rather than rewritten in another form.
  auto model = crontab::ReadModel(task_file_, crontab::ExpiredForm::kIntegerOnly);
  if (!model) return Failed(model.error());
  // Decoding leaves every task unscheduled (ID -1), as the engine reads it.
  ApplyHours(model->tasks, hours);
  if (auto st = crontab::WriteModel(task_file_, *model); !st) return Failed(st.error());
  if (auto st = engine_.Reload(); !st) return Failed(st.error());
  return {};
}

}  // namespace morvane::system
