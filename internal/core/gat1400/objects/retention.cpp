// Retention: the rows of an analysed kind older than its retention period go, with the files
// their uploads wrote, batch by batch and oldest first. Each row's files are read from the row
// as stored when it is deleted, in the same transaction (KindStorer::DelWith).
#include <optional>

#include "internal/core/gat1400/objects/objects.h"
#include "internal/core/gat1400/objects/written_files.h"

namespace morvane::gat1400 {

template <class Kind>
void Objects::Expire(std::chrono::nanoseconds age) const {
  // Zero or less would reach up to now, or into the future: everything would go. An age
  // beyond the time since 1970 leaves nothing old enough.
  if (age <= std::chrono::nanoseconds::zero() || age >= Now().time_since_epoch()) return;
  constexpr kinds::RetentionTexts texts = Kind::kRetention;
  const timeutil::Time cutoff(Now() - age);
  KindStorer<Kind>& rows = store().Rows<Kind>();
  // The run goes on after the last row it read, so a row that stays (its file could not be
  // removed) is read once per run and left for the next one.
  std::optional<ExpiryCursor> after;
  while (true) {
    auto batch = rows.FindExpired(cutoff, after, retention_batch_);
    if (!batch) {
      log_.Error(texts.read_failed, {{"err", batch.error()}});
      return;
    }
    for (const auto& expired : *batch) {
      // The row as stored when it is deleted, and only while it is still expired: an upload
      // of the ID since this batch was read stays, with its files.
      auto st = rows.DelWith(expired.ID, cutoff, [&](const typename Kind::Row& row) {
        bool clean = true;
        for (const std::string& path : WrittenFilesOf(row)) {
          log_.Log(texts.path_level, ">>> 删除数据", {{"path", path}});
          if (auto removed = filer().Delete(path); !removed) {
            log_.Error("auto delete local err", {{"err", removed.error()}});
            clean = false;
          }
        }
        return clean;
      });
      if (!st) log_.Error(texts.row_failed, {{"err", st.error()}});
    }
    if (static_cast<int64_t>(batch->size()) < retention_batch_) return;
    after = ExpiryCursor{batch->back().CreatedAt, batch->back().ID};
  }
}

#define MORVANE_INSTANTIATE(Kind) \
  template void Objects::Expire<kinds::Kind>(std::chrono::nanoseconds) const;
MORVANE_ANALYSED_KINDS(MORVANE_INSTANTIATE)
#undef MORVANE_INSTANTIATE

}  // namespace morvane::gat1400
