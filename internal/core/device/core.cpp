/*
 * Applies the device rules between callers and the store: input is checked first, then the store
 * is called, and a store error is turned into a web kit error naming the failed call. Creation,
 * single or bulk, shares one rule check and one row builder, so both paths accept the same
 * objects. Changes go through one helper that has the store run a callback under the row lock.
 * Registration takes its own path: it looks the device up and, when allowed, inserts a minimal row
 * that accepts no uploads yet.
 */
#include "internal/core/device/core.h"

#include <unordered_set>

#include "internal/core/device/device_id.h"
#include "internal/core/device/file_texts.h"
#include "pkg/logger/logger.h"
#include "pkg/orm/errors.h"
#include "pkg/web/validator.h"

namespace morvane::device {
namespace {

// The first failing rule of a new device, if any.
std::optional<web::Error> CheckNewDevice(const APEObject& in) {
  // The validator gathers both failures before answering, so an object with neither ID nor
  // password gets one error with two details; the later rules answer one at a time.
  web::Validator v;
  v.Check(!in.ApeID.empty(), "ApeID", kMsgApeIDEmpty);
  v.Check(!in.Password.empty(), "Password", kMsgPasswordEmpty);
  if (auto err = v.Result()) return err;
  if (in.ApeID.size() != kDeviceIDLength) {
    return web::ErrBadRequest.Msg(std::string(kMsgApeIDLength));
  }
  if (!IsAPEID(in.ApeID)) return web::ErrBadRequest.Msg(std::string(kMsgApeIDKind));
  if (in.UserId != in.ApeID) return web::ErrBadRequest.Msg(std::string(kMsgUserIDMismatch));
  return CheckFileTexts(in);
}

// The row of a device created through the rules: the whole object, no limit, both times now.
Device NewDeviceRow(const APEObject& in) {
  Device dev;
  static_cast<orm::ModelWithStrID&>(dev) = orm::NewModelWithStrID(in.ApeID);
  dev.Name = in.Name;
  // The object keeps its own MaxCount: a body saying 50 is stored with 50 in Ext while the row's
  // limit becomes -1, and the row's value is the one FindAPEs reports.
  dev.Ext = in;
  dev.MaxCount = kUnlimited;
  return dev;
}

// A failed insert of a new device: a taken ID is ErrBadRequest, anything else ErrStore.
web::Error CreateError(const Error& err) {
  if (orm::IsErrDuplicatedKey(err)) return web::ErrBadRequest.Msg(std::string(kMsgDeviceExists));
  return web::ErrStore.Withf("err[{}] := c.store.Create(&dev)", err.text());
}

// The locked change of a device: a duplicate key is ErrBadRequest, anything else ErrStore.
Outcome<Device> ChangeDevice(Storer& store, std::string_view id, const ChangeFunc<Device>& change) {
  Device dev;
  if (auto st = store.UpdatesWithLock(dev, id, change); !st) {
    if (orm::IsErrDuplicatedKey(st.error())) {
      return tl::unexpected(web::ErrBadRequest.Msg(std::string(kMsgDeviceExists)));
    }
    return tl::unexpected(
        web::ErrStore.Withf("err[{}] := c.store.UpdatesWithLock(&dev, in.ID)", st.error().text()));
  }
  return dev;
}

}  // namespace

Outcome<Device> Core::GetDevices(std::string_view id) const {
  Device dev;
  if (auto st = storer_->Get(dev, id); !st) {
    const web::Error& kind =
        orm::IsErrRecordNotFound(st.error()) ? web::ErrNotFound : web::ErrStore;
    return tl::unexpected(kind.Withf("err[{}] := c.storer.Get(&dev, id)", st.error().text()));
  }
  return dev;
}

// No lookup precedes the insert: a taken ID shows up as a duplicate key error from the store, so
// two simultaneous creations of one ID cannot both pass.
Outcome<Device> Core::Create(const APEObject& in) const {
  if (auto err = CheckNewDevice(in)) return tl::unexpected(*err);
  Device dev = NewDeviceRow(in);
  if (auto st = storer_->Create(dev); !st) return tl::unexpected(CreateError(st.error()));
  return dev;
}

std::vector<Outcome<void>> Core::CreateMany(const std::vector<APEObject>& in) const {
  // Each entry starts as success and is overwritten only when its object is refused or its row
  // fails to be written.
  std::vector<Outcome<void>> results(in.size());
  std::vector<Device> rows;
  // With three objects and the middle one refused, row_of is {0, 2}, so a failure of row 1 lands
  // in results[2].
  std::vector<size_t> row_of;  // the input index of each row
  std::unordered_set<std::string_view> listed;
  for (size_t i = 0; i < in.size(); ++i) {
    // The rules run before the ID is noted, so a refused object does not block a later valid one
    // with the same ID.
    if (auto err = CheckNewDevice(in[i])) {
      results[i] = tl::unexpected(*err);
    } else if (!listed.insert(in[i].ApeID).second) {
      results[i] = tl::unexpected(web::ErrBadRequest.Msg(std::string(kMsgDeviceExists)));
    } else {
      rows.push_back(NewDeviceRow(in[i]));
      row_of.push_back(i);
    }
  }
  const auto written = storer_->CreateMany(rows);
  for (size_t r = 0; r < rows.size(); ++r) {
    if (written[r]) continue;
    results[row_of[r]] = tl::unexpected(CreateError(written[r].error()));
  }
  return results;
}

Outcome<Device> Core::Update(const APEObject& in) const {
  if (auto err = CheckFileTexts(in)) return tl::unexpected(*err);
  // MaxCount is not assigned, so the limit on the row survives whatever the incoming object says.
  return ChangeDevice(*storer_, in.ApeID, [&](Device& dev) {
    dev.Ext = in;
    dev.Name = in.Name;
  });
}

Outcome<Device> Core::UpdateMaxCount(std::string_view id, int64_t limit) const {
  return ChangeDevice(*storer_, id, [&](Device& dev) { dev.MaxCount = limit; });
}

Outcome<std::vector<Device>> Core::FindAllAPEs() const {
  std::vector<Device> apes;
  if (auto st = storer_->FindAllDevices(apes); !st) {
    return tl::unexpected(web::ErrStore.Withf("err[{}] :=FindAllDevices(apes)", st.error().text()));
  }
  return apes;
}

Outcome<APEPage> Core::FindAPEs(const FindInput& in) const {
  if (!in.UpID.empty()) log_.Debug("平台ID:" + in.UpID);
  std::vector<Device> rows;
  auto total = storer_->Find(rows, in);
  if (!total) {
    return tl::unexpected(
        web::ErrStore.Withf("err[{}] := c.store.Find(&bs, in)", total.error().text()));
  }
  APEPage page;
  page.total = *total;
  page.items.reserve(rows.size());
  for (const auto& row : rows) {
    page.items.push_back(row.Ext);
    // The copied object still has the MaxCount it was sent with; the row's limit replaces it in
    // the answer only.
    page.items.back().MaxCount = row.MaxCount;
  }
  return page;
}

Outcome<Device> Core::Delete(std::string_view id) const {
  Device dev;
  if (auto st = storer_->Delete(dev, id); !st) {
    return tl::unexpected(
        web::ErrStore.Withf("err[{}] := c.store.Delete(deviceID[{}])", st.error().text(), id));
  }
  return dev;
}

Outcome<void> Core::Register(std::string_view id, const config::Gat1400& settings) const {
  Device dev;
  auto st = storer_->Get(dev, id);
  if (st) return {};
  const std::string& reason = st.error().text();
  // Only a missing row may lead to registration. Any other failure leaves open whether the device
  // exists, so it ends here.
  if (!orm::IsErrRecordNotFound(st.error())) {
    return tl::unexpected(
        web::ErrStore.Withf("err[{}] := c.store.Get(&dev, deviceID[{}])", reason, id));
  }
  // Without a shared password an automatically added device would have no secret at all.
  if (!settings.auto_register || settings.cascade.password.empty()) {
    web::Error err = web::ErrNotFound.Msg(std::string(kMsgDeviceNotFound))
                         .Withf("err[{}] := c.store.Get(&dev, deviceID[{}])", reason, id);
    // The extra detail tells a missing shared password apart from automatic registration being
    // switched off; the message is the same for both.
    if (settings.auto_register) err = err.With({"no gat1400.cascade.password to register with"});
    return tl::unexpected(err);
  }
  // Whatever AutoRegister fails with, even a password refused by the text check, the caller sees
  // ErrStore with the cause in the detail.
  if (auto created = AutoRegister(id, settings.cascade.password); !created) {
    return tl::unexpected(web::ErrStore.Withf("err[{}] := c.autoRegister(deviceID[{}], cascade)",
                                              created.error().text(), id));
  }
  return {};
}

Outcome<void> Core::AutoRegister(std::string_view id, std::string_view password) const {
  if (password.empty()) {
    return tl::unexpected(web::ErrBadRequest.Withf("no shared password for device {}", id));
  }
  Device dev;
  static_cast<orm::ModelWithStrID&>(dev) = orm::NewModelWithStrID(std::string(id));
  dev.MaxCount = kNothingAccepted;
  dev.Ext.ApeID = dev.Ext.UserId = std::string(id);
  dev.Ext.Password = std::string(password);
  if (auto err = CheckFileTexts(dev.Ext)) return tl::unexpected(*err);
  if (auto st = storer_->Create(dev); !st) {
    return tl::unexpected(
        web::ErrStore.Withf("err[{}] := c.storer.Create(&Device{{id:{}}})", st.error().text(), id));
  }
  return {};
}

Outcome<int64_t> Core::GetDeviceCount() const {
  auto n = storer_->GetDeviceCount();
  if (!n) {
    return tl::unexpected(
        web::ErrStore.Withf("err[{}] := c.store.GetDeviceCount()", n.error().text()));
  }
  return *n;
}

}  // namespace morvane::device
