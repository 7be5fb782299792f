// The upper-platform and sharing operations of the device Core.
#include "internal/core/device/core.h"

#include "pkg/orm/errors.h"

namespace morvane::device {
namespace {

// A batch callback that keeps every row in `into` and passes each batch on to `also`.
BatchFunc<APEShare> Collect(std::vector<APEShare>& into, const BatchFunc<APEShare>& also) {
  // Both arguments are captured by reference, so they must outlive the callback; the callers here
  // pass it straight into a store call and keep both alive until that returns. An empty `also` is
  // skipped, because calling an empty function object would throw.
  return [&into, &also](const std::vector<APEShare>& batch) {
    into.insert(into.end(), batch.begin(), batch.end());
    if (also) also(batch);
  };
}

// Joins texts with commas, for details.
std::string JoinIDs(const std::vector<std::string>& ids) {
  std::string out;
  // The comma goes in front of an ID once `out` holds text, so {"a", "b"} gives "a,b" with no
  // comma at either end, and an empty list gives "".
  for (const auto& id : ids) out += (out.empty() ? "" : ",") + id;
  return out;
}

}  // namespace

Outcome<void> Core::CreateCascades(Cascade& row) const {
  if (auto st = storer_->CreateCascades(row); !st) {
    // A taken ID is the caller's mistake and is reported as a bad request with its own message;
    // other failures become store errors. The store's text goes into the detail in both cases.
    if (orm::IsErrDuplicatedKey(st.error())) {
      return tl::unexpected(
          web::ErrBadRequest.Msg(std::string(kMsgCascadeExists))
              .Withf("err[{}] := c.store.CreateCascades(&v) ID[{}]", st.error().text(), row.ID));
    }
    return tl::unexpected(
        web::ErrStore.Withf("err[{}] := c.store.CreateCascades(&v)", st.error().text()));
  }
  return {};
}

Outcome<Cascade> Core::DelCascade(std::string_view id) const {
  // An out-parameter of the store: what it fills in is handed to the caller, who can no longer
  // read the row once it is deleted.
  Cascade row;
  if (auto st = storer_->DelCascade(row, id); !st) {
    return tl::unexpected(
        web::ErrStore.Withf("err[{}] := c.store.DeleteCascade(id[{}])", st.error().text(), id));
  }
  return row;
}

Outcome<std::pair<std::vector<Cascade>, int64_t>> Core::FindCascade(
    const FindCascaderInput& in) const {
  std::vector<Cascade> rows;
  auto total = storer_->FindCascades(rows, in);
  if (!total) {
    return tl::unexpected(
        web::ErrStore.Withf("err[{}] := c.store.FindCascades(&out, in)", total.error().text()));
  }
  return std::make_pair(std::move(rows), *total);
}

Outcome<Cascade> Core::UpdateCascadeDevice(
    std::string_view id, const std::optional<std::vector<std::string>>& ids) const {
  // One format for both failures below, so a missing list and a failed update give details of the
  // same shape.
  constexpr auto kDetail = "err[{}] := c.store.UpdateCascadeDevice(id[{}], deviceIDs[{}])";
  // The column holds a list, never NULL: a request without one cannot be stored.
  if (!ids) return tl::unexpected(web::ErrStore.Withf(kDetail, "device_ids is null", id, ""));
  Cascade row;
  // Only the device list is assigned, on the row the store passes in, so the other fields keep
  // their stored values.
  auto st = storer_->UpdateCascadeWithLock(row, id, [&](Cascade& c) { c.DeviceIDs = *ids; });
  if (!st) {
    return tl::unexpected(web::ErrStore.Withf(kDetail, st.error().text(), id, JoinIDs(*ids)));
  }
  return row;
}

Outcome<Cascade> Core::UpdateCascade(std::string_view id, const CascadeLink& values) const {
  Cascade row;
  auto st = storer_->UpdateCascadeWithLock(row, id, [&](Cascade& c) {
    // CopyCascadeFields also copies DeviceIDs, so the stored list is set aside first and put back
    // after. With {"1", "2"} stored and {"x"} in `values`, the row keeps {"1", "2"}. The ID and
    // the creation time are not in the shared field list and stay as they are.
    const auto device_ids = std::move(c.DeviceIDs);
    CopyCascadeFields(values, c);
    c.DeviceIDs = device_ids;
  });
  if (!st) {
    return tl::unexpected(web::ErrStore.Withf("err[{}] := c.storer.UpdateCascadeWithLock(id[{}])",
                                              st.error().text(), id));
  }
  return row;
}

Outcome<std::vector<APEShare>> Core::EditShareInfo(const EditShareInfoInput& in,
                                                   const BatchFunc<APEShare>& written) const {
  std::vector<APEShare> rows;
  // The store works in batches. If a later one fails, `rows` is dropped and only the error is
  // returned, yet the batches already committed stay in the table; `written` has been told of each
  // of them, so a caller that mirrors the table must rely on it, not on the result.
  auto st = storer_->EditAPEShare(in, Collect(rows, written));
  if (!st) {
    return tl::unexpected(web::ErrStore.Withf("err[{}] := c.storer.EditRestrict(platformID[{}])",
                                              st.error().text(), in.Platform));
  }
  return rows;
}

Outcome<std::vector<APEShare>> Core::DelRestrictByIDs(const std::vector<std::string>& ids,
                                                      const BatchFunc<APEShare>& deleted) const {
  // Holds the rows really deleted: an ID without a row is missing here and is no error. After a
  // failure the caller knows of earlier batches only through `deleted`.
  std::vector<APEShare> res;
  auto st = storer_->DelShareByIDs(ids, Collect(res, deleted));
  if (!st) {
    return tl::unexpected(
        web::ErrStore.Withf("err[{}] := c.storer.DelShareByIDs(res, ids)", st.error().text()));
  }
  return res;
}

// Unlike DelRestrictByIDs this reports no rows, so a caller that needs them must read them
// beforehand.
Outcome<void> Core::DelRestrictByPlatformID(std::string_view platform_id) const {
  if (auto st = storer_->DelShareByPlatformID(platform_id); !st) {
    return tl::unexpected(web::ErrStore.Withf("err[{}] := c.storer.DelShareByPlatformID(res, {})",
                                              st.error().text(), platform_id));
  }
  return {};
}

// Removes the device's sharing rows for every platform, not for one.
Outcome<void> Core::DelRestrictByDeviceID(std::string_view device_id) const {
  if (auto st = storer_->DelShareByDeviceID(device_id); !st) {
    return tl::unexpected(web::ErrStore.Withf("err[{}] := c.storer.DelShareByDeviceID(res, {})",
                                              st.error().text(), device_id));
  }
  return {};
}

Outcome<std::vector<FindShareOutput>> Core::FindShareByPlatform(const FindShareInput& in) const {
  std::vector<FindShareOutput> res;
  if (auto st = storer_->FindShareByPlatform(res, in); !st) {
    return tl::unexpected(
        web::ErrStore.Withf("err[{}] := c.storer.FindShareByPlatform(res, in)", st.error().text()));
  }
  return res;
}

// No filter or page is passed on, so the result grows with the number of sharing rows.
Outcome<std::vector<APEShare>> Core::FindAllShare() const {
  std::vector<APEShare> res;
  if (auto st = storer_->FindAllShareList(res); !st) {
    return tl::unexpected(
        web::ErrStore.Withf("err[{}] := c.storer.FindAllShareList(res)", st.error().text()));
  }
  return res;
}

}  // namespace morvane::device
