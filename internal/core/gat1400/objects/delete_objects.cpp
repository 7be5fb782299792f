// Deletion of stored faces, persons, motor and non-motor vehicles: first the files that the
// object's upload wrote, then the row, which is kept while any of its files could not be
// removed so that a later deletion can try again. Which files go is read from the row as
// stored when it is deleted, in the same transaction (KindStorer::DelWith): an upload of the
// same ID saved meanwhile is either deleted with its files or kept with them, never split.
#include <utility>

#include "internal/core/gat1400/objects/object_results.h"
#include "internal/core/gat1400/objects/objects.h"
#include "internal/core/gat1400/objects/written_files.h"

namespace morvane::gat1400 {
namespace {

// Where the texts of one deletion come from, and whether a failed read marks the entry.
struct DeleteRules {
  std::string_view read_log;
  std::string_view file_log;
  std::string_view row_log;
  bool read_fails;
};

template <class Kind>
ResponseStatusObject DeleteByRules(const Objects& objects, std::string_view id,
                                   const DeleteRules& rules) {
  ResponseStatusObject entry = NewStatusEntry(std::string(id), objects.Now());
  KindStorer<Kind>& rows = objects.store().Rows<Kind>();
  bool failed = false;
  bool read = false;
  bool files_gone = true;
  auto deleted = rows.DelWith(id, std::nullopt, [&](const typename Kind::Row& row) {
    read = true;
    // Only what the row records: an image's Data may hold uploaded text.
    for (const std::string& path : WrittenFilesOf(row)) {
      if (auto st = objects.filer().Delete(path); !st) {
        objects.log().Error(rules.file_log, {{"err", st.error()}});
        files_gone = false;
      }
    }
    return files_gone;
  });
  if (!deleted && !read) {
    // The row could not be read: no file of it is known, and the row delete is still tried.
    objects.log().Error(rules.read_log, {{"err", deleted.error()}});
    failed = rules.read_fails;
    if (auto st = rows.Del(id); !st) {
      objects.log().Error(rules.row_log, {{"err", st.error()}});
      failed = true;
    }
  } else if (!deleted) {
    objects.log().Error(rules.row_log, {{"err", deleted.error()}});
    failed = true;
  } else if (!files_gone) {
    // The row stays, so the object is not deleted: the entry says so.
    failed = true;
  }
  entry.StatusCode = failed ? 1 : 0;
  return entry;
}

}  // namespace

template <class Kind>
ResponseStatusListOutput Objects::Delete(const std::vector<std::string>& ids) const {
  constexpr kinds::DeleteTexts texts = Kind::kDelete;
  const DeleteRules rules{texts.list_row, texts.list_file, texts.list_row, true};
  ResponseStatusObjects entries;
  entries.reserve(ids.size());
  for (const std::string& id : ids) entries.push_back(DeleteByRules<Kind>(*this, id, rules));
  return StatusList(std::move(entries));
}

template <class Kind>
ResponseStatusObject Objects::DeleteOne(std::string_view id) const {
  constexpr kinds::DeleteTexts texts = Kind::kDelete;
  return DeleteByRules<Kind>(*this, id,
                             {texts.one_read, texts.one_file, texts.one_row, Kind::kOneReadFails});
}

#define MORVANE_INSTANTIATE(Kind)                                                                 \
  template ResponseStatusListOutput Objects::Delete<kinds::Kind>(const std::vector<std::string>&) \
      const;                                                                                      \
  template ResponseStatusObject Objects::DeleteOne<kinds::Kind>(std::string_view) const;
MORVANE_ANALYSED_KINDS(MORVANE_INSTANTIATE)
#undef MORVANE_INSTANTIATE

}  // namespace morvane::gat1400
