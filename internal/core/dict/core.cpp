/*
 * Applies the dictionary rules between the web layer and the two stores. A change runs in a fixed
 * order: test the input, load the stored row where one is needed, refuse defaults, and only then
 * write, so a refused call leaves the database untouched. Adding and editing an entry both fill a
 * local DictData through Assign and have it judged by CheckDictData, which also asks the type
 * store whether the code exists. Store errors are sorted into missing row, duplicate key and the
 * rest, so that a caller's mistake is told apart from a store failure.
 */
#include "internal/core/dict/core.h"

#include <string>

#include "pkg/fn/fn.h"
#include "pkg/orm/errors.h"

namespace morvane::dict {
namespace {

// Strips ASCII blanks at both ends; other Unicode spaces stay, as the search works on bytes.
std::string Trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const size_t begin = text.find_first_not_of(kSpace);
  // Text that is empty or all blanks has no first character to keep. Returning here keeps npos out
  // of the arithmetic below.
  if (begin == std::string_view::npos) return {};
  // The end index is inclusive, hence the + 1: for " X " both searches give 1, so the length is 1
  // and the result "X".
  return std::string(text.substr(begin, text.find_last_not_of(kSpace) - begin + 1));
}

web::Error BadRequest(std::string_view msg) { return web::ErrBadRequest.Msg(std::string(msg)); }

// Its result converts to an Outcome of any value type, so methods returning different types can
// share it.
tl::unexpected<web::Error> Fail(web::Error err) { return web::KitFailure(std::move(err)); }

// Copies the input's fields into the entry (its ID, times and default flag stay).
void Assign(DictData& entry, const DictDataInput& in, std::string value) {
  // Code and label are stored as given; only the value arrives trimmed, which is why it is a
  // separate parameter.
  entry.Code = in.Code;
  entry.Label = in.Label;
  entry.Value = std::move(value);
  entry.Sort = in.Sort;
  entry.Enabled = in.Enabled;
  entry.Remark = in.Remark;
  entry.Flag = in.Flag;
}

}  // namespace

Outcome<DictType> Core::AddDictType(std::string_view code_in, std::string_view name) const {
  const std::string code = Trim(code_in);
  if (code.empty()) return Fail(BadRequest(kMsgCodeEmpty));
  if (name.empty()) return Fail(BadRequest(kMsgNameEmpty));
  DictType type;
  // ID and code are the same string, so a second type with a taken code collides on its key.
  type.ID = type.Code = code;
  type.Name = Trim(name);
  type.CreatedAt = type.UpdatedAt = timeutil::Time::Now();
  // No lookup comes before the insert. The key itself decides, so of two simultaneous adds of one
  // code just one can succeed.
  if (auto st = types_->AddDictType(type); !st) {
    if (orm::IsErrDuplicatedKey(st.error())) {
      return Fail(BadRequest(kMsgCodeExists).Withf("code[{}]", code));
    }
    return Fail(web::ErrStore.Withf("err[{}] := c.typeStore.AddDictType(&dt)", st.error().text()));
  }
  return type;
}

Outcome<void> Core::EditDictType(std::string_view id, std::string_view name) const {
  if (id.empty()) return Fail(BadRequest(kMsgIDEmpty));
  if (name.empty()) return Fail(BadRequest(kMsgNameEmpty));
  DictType type;
  // The row is loaded to learn whether it exists and is a default; the update below writes the
  // name by ID and does not use the loaded copy.
  if (auto st = types_->GetDictTypeByID(type, id); !st) {
    if (orm::IsErrRecordNotFound(st.error())) return Fail(BadRequest(kMsgDictMissing));
    return Fail(web::ErrStore.Withf("err[{}] := c.typeStore.GetDictTypeByID(&dt, id[{}])",
                                    st.error().text(), id));
  }
  if (type.IsDefault) return Fail(web::ErrUsedLogic.Msg(std::string(kMsgDefaultNoEdit)));
  if (auto st = types_->UpdateTypeByID(id, name); !st) {
    return Fail(web::ErrStore.Withf("err[{}] := c.typeStore.UpdateTypeByID(id[{}], name[{}])",
                                    st.error().text(), id, name));
  }
  return {};
}

Outcome<void> Core::DeleteDictType(std::string_view id) const {
  DictType type;
  if (auto st = types_->GetDictTypeByID(type, id); !st) {
    if (orm::IsErrRecordNotFound(st.error())) return Fail(BadRequest(kMsgDictMissing));
    return Fail(web::ErrStore.Withf("err[{}] := c.typeStore.GetDictTypeByID(&dt, id[{}])",
                                    st.error().text(), id));
  }
  if (type.IsDefault) return Fail(web::ErrUsedLogic.Msg(std::string(kMsgDefaultNoDelete)));
  // Passes the stored code instead of the ID, because entries refer to their type by code.
  if (auto st = types_->DeleteDictType(type.Code); !st) {
    return Fail(web::ErrStore.Withf("err[{}] := c.typeStore.DeleteDictType(code[{}])",
                                    st.error().text(), type.Code));
  }
  return {};
}

// The store fills the page through its first argument and returns the count of all matches, which
// can exceed the number of items.
Outcome<Found<DictType>> Core::FindDictType(std::string_view name,
                                            const page::PagerFilter& filter) const {
  Found<DictType> found;
  auto total = types_->FindDictType(found.items, name, filter.Limit(), filter.Offset());
  if (!total) {
    return Fail(web::ErrStore.Withf("err[{}] := c.typeStore.FindDictType(&dts, name[{}])",
                                    total.error().text(), name));
  }
  found.total = *total;
  return found;
}

Outcome<DictData> Core::AddDictData(const DictDataInput& in) const {
  DictData entry;
  Assign(entry, in, Trim(in.Value));
  // Code "Attitude" with value " 7 " gives "Attitude_7". With both parts empty this is just "_",
  // but CheckDictData refuses such an entry before it reaches the store.
  entry.ID = entry.Code + "_" + entry.Value;
  entry.CreatedAt = entry.UpdatedAt = timeutil::Time::Now();
  // The error is wrapped anew because the check returns Outcome<void> and this method
  // Outcome<DictData>.
  if (auto ok = CheckDictData(entry); !ok) return Fail(ok.error());
  if (auto st = datas_->AddDictData(entry); !st) {
    if (orm::IsErrDuplicatedKey(st.error())) {
      return Fail(BadRequest(kMsgDictDuplicate)
                      .Withf("code[{}] label[{}] value[{}]", entry.Code, entry.Label, entry.Value));
    }
    return Fail(web::ErrStore.Withf("err[{}] := c.dataStore.AddDictData(&dd)", st.error().text()));
  }
  return entry;
}

Outcome<DictData> Core::EditDictData(std::string_view id, const DictDataInput& in) const {
  std::string value = Trim(in.Value);
  if (id.empty()) return Fail(BadRequest(kMsgIDEmpty));
  DictData entry;
  if (auto st = datas_->GetDictDataByID(entry, id); !st) {
    // Both outcomes share one detail text and differ only in the kind of error, which keeps its
    // own standard message.
    const web::Error& kind =
        orm::IsErrRecordNotFound(st.error()) ? web::ErrNotFound : web::ErrStore;
    return Fail(
        kind.Withf("err[{}] := c.dataStore.GetDictDataByID(&dd, id[{}])", st.error().text(), id));
  }
  // Tests the stored flag before Assign touches the entry; the input has no say in whether an
  // entry is a default.
  if (entry.IsDefault) return Fail(web::ErrUsedLogic.Msg(std::string(kMsgDefaultNoEdit)));
  Assign(entry, in, std::move(value));
  entry.UpdatedAt = timeutil::Time::Now();
  // The check follows Assign so that it judges the new code, label and value. A refusal discards
  // just the local copy.
  if (auto ok = CheckDictData(entry); !ok) return Fail(ok.error());
  if (auto st = datas_->SaveDictData(entry); !st) {
    return Fail(web::ErrStore.Withf("err[{}] := c.dataStore.SaveDictData(&dd)", st.error().text()));
  }
  return entry;
}

Outcome<void> Core::DeleteDictData(std::string_view id) const {
  DictData entry;
  if (auto st = datas_->GetDictDataByID(entry, id); !st) {
    if (orm::IsErrRecordNotFound(st.error())) {
      return Fail(web::ErrNotFound.Msg(std::string(kMsgDictMissing)).Withf("id[{}]", id));
    }
    return Fail(web::ErrStore.Withf("err[{}] := c.dataStore.GetDictDataByID(&dd, id[{}])",
                                    st.error().text(), id));
  }
  if (entry.IsDefault) return Fail(web::ErrUsedLogic.Msg(std::string(kMsgDefaultEntryNoDelete)));
  if (auto st = datas_->DeleteDictData(id); !st) {
    return Fail(web::ErrStore.Withf("err[{}] := c.dataStore.DeleteDictData(id[{}])",
                                    st.error().text(), id));
  }
  return {};
}

Outcome<Found<DictData>> Core::FindDictData(const FindDictDataInput& in) const {
  Found<DictData> found;
  auto total = datas_->FindDictData(found.items, in.Code, in.Label);
  if (!total) {
    return Fail(web::ErrStore.Withf("err[{}] := c.dataStore.FindDictData(&dds, code[{}])",
                                    total.error().text(), in.Code));
  }
  found.total = *total;
  // The flag must match exactly, so an empty flag selects entries without one rather than all of
  // them. With stored flags "", "" and "a", asking for "" gives two items and a total of 3.
  found.items = fn::Filter(found.items, [&](const DictData& d) { return d.Flag == in.Flag; });
  return found;
}

Outcome<Found<DictData>> Core::FindDictDatas() const {
  Found<DictData> found;
  auto total = datas_->FindDictDatas(found.items);
  if (!total) {
    return Fail(
        web::ErrStore.Withf("err[{}] := c.dataStore.FindDictDatas(&dds)", total.error().text()));
  }
  found.total = *total;
  return found;
}

// The order of the tests decides which message an input with several gaps gets. Callers trim the
// value beforehand, so a value of blanks fails here, while a label of blanks passes.
Outcome<void> Core::CheckDictData(const DictData& entry) const {
  if (entry.Label.empty()) return Fail(BadRequest(kMsgLabelEmpty));
  if (entry.Value.empty()) return Fail(BadRequest(kMsgValueEmpty));
  if (entry.Code.empty()) return Fail(BadRequest(kMsgCodeEmpty));
  // Serves only as the target of the lookup; what matters is whether the row was found.
  DictType type;
  if (auto st = types_->GetDictTypeByCode(type, entry.Code); !st) {
    if (orm::IsErrRecordNotFound(st.error())) {
      return Fail(
          BadRequest(kMsgCodeUnknown).Withf("err[{}] code[{}]", st.error().text(), entry.Code));
    }
    return Fail(web::ErrStore.Withf("err[{}] := c.typeStore.GetDictTypeByCode(&dt, code[{}])",
                                    st.error().text(), entry.Code));
  }
  return {};
}

}  // namespace morvane::dict
