// Deletion of stored faces, persons, motor and non-motor vehicles: first the image files, then
// the row, which is kept while any of its files could not be removed so that a later deletion
// can try again.
#include <utility>

#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/objects/object_kinds.h"
#include "pkg/logger/logger.h"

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
ResponseStatusObject DeleteOne(const Core& core, std::string_view id, const DeleteRules& rules) {
  ResponseStatusObject entry = NewStatusEntry(std::string(id), core.Now());
  bool failed = false;
  auto row = Kind::Get(core.storer(), id);
  if (!row) {
    logger::Default().Error(rules.read_log, {{"err", row.error()}});
    failed = rules.read_fails;
  }
  bool files_gone = true;
  if (row) {
    // Data holds the stored path; the image store leaves alone whatever is not a file of
    // the image folder (such as the content of an image whose write had failed).
    for (const SubImageInfo& image : Kind::Images(row->Ext)) {
      if (auto st = core.filer().Delete(image.Data); !st) {
        logger::Default().Error(rules.file_log, {{"err", st.error()}});
        files_gone = false;
      }
    }
  }
  if (!files_gone) {
    // The row stays, so the object is not deleted: the entry says so.
    failed = true;
  } else if (auto st = Kind::Del(core.storer(), id); !st) {
    logger::Default().Error(rules.row_log, {{"err", st.error()}});
    failed = true;
  }
  entry.StatusCode = failed ? 1 : 0;
  return entry;
}

template <class Kind>
ResponseStatusListOutput DeleteList(const Core& core, const std::vector<std::string>& ids) {
  constexpr kinds::DeleteTexts texts = Kind::kDelete;
  const DeleteRules rules{texts.list_row, texts.list_file, texts.list_row, true};
  ResponseStatusObjects entries;
  entries.reserve(ids.size());
  for (const std::string& id : ids) entries.push_back(DeleteOne<Kind>(core, id, rules));
  return StatusList(std::move(entries));
}

template <class Kind>
ResponseStatusObject DeleteSingle(const Core& core, std::string_view id) {
  constexpr kinds::DeleteTexts texts = Kind::kDelete;
  return DeleteOne<Kind>(core, id,
                         {texts.one_read, texts.one_file, texts.one_row, Kind::kOneReadFails});
}

}  // namespace

ResponseStatusListOutput Core::DelFaces(const std::vector<std::string>& ids) const {
  return DeleteList<kinds::Faces>(*this, ids);
}
ResponseStatusListOutput Core::DeletePersons(const std::vector<std::string>& ids) const {
  return DeleteList<kinds::Persons>(*this, ids);
}
ResponseStatusListOutput Core::DeleteMotorVehicles(const std::vector<std::string>& ids) const {
  return DeleteList<kinds::MotorVehicles>(*this, ids);
}
ResponseStatusListOutput Core::DelNonMotorVehicles(const std::vector<std::string>& ids) const {
  return DeleteList<kinds::NonMotorVehicles>(*this, ids);
}

ResponseStatusObject Core::DelFace(std::string_view id) const {
  return DeleteSingle<kinds::Faces>(*this, id);
}
ResponseStatusObject Core::DeletePerson(std::string_view id) const {
  return DeleteSingle<kinds::Persons>(*this, id);
}
ResponseStatusObject Core::DelMotorVehicle(std::string_view id) const {
  return DeleteSingle<kinds::MotorVehicles>(*this, id);
}
ResponseStatusObject Core::DelNonMotorVehicle(std::string_view id) const {
  return DeleteSingle<kinds::NonMotorVehicles>(*this, id);
}

}  // namespace morvane::gat1400
