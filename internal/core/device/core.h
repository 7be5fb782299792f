// The device area's rules: creating, changing, listing and registering collection devices,
// the upper-platform records and the sharing of devices with them.
//
// Every failure is a web kit error (pkg/web/error.h): a store error is wrapped in ErrStore
// with a detail naming the failed operation, a taken key becomes ErrBadRequest, and a device
// asked for by its ID that has no row becomes ErrNotFound. Details reach clients only in
// debug mode.
//
// Thread-safety: the Core holds only its store and may be copied and called from any thread;
// concurrent changes of one row are serialised by the store's row lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/config/config.h"
#include "internal/core/device/storer.h"
#include "pkg/logger/logger.h"
#include "pkg/web/error.h"

namespace morvane::device {

// A result whose failure is a web kit error.
template <class T>
using Outcome = web::KitResult<T>;

// Messages of the device rules.
inline constexpr std::string_view kMsgApeIDEmpty = "设备ID不能为空";
inline constexpr std::string_view kMsgPasswordEmpty = "密码不能为空";
inline constexpr std::string_view kMsgApeIDLength = "设备ID应是20位";
inline constexpr std::string_view kMsgApeIDKind = "设备ID的11~13为应是119";
inline constexpr std::string_view kMsgUserIDMismatch = "设备ID和用户账号必须一致";
inline constexpr std::string_view kMsgDeviceExists = "设备 ID 已存在";
inline constexpr std::string_view kMsgDeviceNotFound = "设备未找到";
inline constexpr std::string_view kMsgCascadeExists = "ID 重复";

class Core {
 public:
  // `log` receives the core's diagnostics (the process default when not given).
  explicit Core(std::shared_ptr<Storer> storer, logger::Logger log = logger::Default())
      : storer_(std::move(storer)), log_(std::move(log)) {}

  Storer& storer() const { return *storer_; }

  // ---- Devices ----
  // The device row of `id`: ErrNotFound when there is none, ErrStore on other failures.
  Outcome<Device> GetDevices(std::string_view id) const;
  // Checks the object (ID and password present, ID of 20 bytes and of kind "119", account
  // equal to the ID, every text of the device list file representable in GBK
  // (file_texts.h), in this order; the first failing check answers) and inserts a row with
  // the whole object, no limit (-1) and both times now. A taken ID is ErrBadRequest
  // "设备 ID 已存在".
  Outcome<Device> Create(const APEObject& in) const;
  // Creates each device as Create does, writing the accepted ones in bounded batches rather
  // than one statement each; one result per object, in order. An ID listed twice is, from
  // its second time on, "设备 ID 已存在" as an ID stored already is.
  std::vector<Outcome<void>> CreateMany(const std::vector<APEObject>& in) const;
  // Under the row lock, replaces the stored object and name of the device `in.ApeID`; the
  // limit stays. A text that GBK cannot represent is refused as Create refuses it; a device
  // without a row is ErrStore.
  Outcome<Device> Update(const APEObject& in) const;
  // Under the row lock, sets the daily limit; the object stays.
  Outcome<Device> UpdateMaxCount(std::string_view id, int64_t limit) const;
  // Every device row.
  Outcome<std::vector<Device>> FindAllAPEs() const;
  // One page of devices as standard objects, each with `MaxCount` from its row's limit.
  // With `in.UpID` set, only the devices shared with that upper platform (none: total 0).
  Outcome<APEPage> FindAPEs(const FindInput& in) const;
  // Deletes the device; the deleted row, or a row with an empty ID when there was none.
  Outcome<Device> Delete(std::string_view id) const;
  // A registering collection device: success when it has a row. Without one, and with
  // automatic registration on and a shared password configured, a row is created with that
  // password and limit 0; otherwise ErrNotFound "设备未找到".
  Outcome<void> Register(std::string_view id, const config::Gat1400& settings) const;
  Outcome<int64_t> GetDeviceCount() const;

  // ---- Upper platforms ----
  // Inserts the row; `row` then holds what was stored (enabled, whatever it said). A taken
  // ID is ErrBadRequest "ID 重复" and leaves the stored row as it was.
  Outcome<void> CreateCascades(Cascade& row) const;
  // Deletes the platform; the deleted row, or a row with an empty ID when there was none.
  Outcome<Cascade> DelCascade(std::string_view id) const;
  // One page of upper platforms, newest first, and their number.
  Outcome<std::pair<std::vector<Cascade>, int64_t>> FindCascade(const FindCascaderInput& in) const;
  // Under the row lock, replaces the platform's device list. A missing list (absent or null
  // in the request) is refused with ErrStore and changes nothing, as is a platform without a
  // row.
  Outcome<Cascade> UpdateCascadeDevice(std::string_view id,
                                       const std::optional<std::vector<std::string>>& ids) const;
  // Under the row lock, sets name, account, password, address, port, enabled flag and
  // virtual group from `values`; ID, device list and creation time stay.
  Outcome<Cascade> UpdateCascade(std::string_view id, const CascadeLink& values) const;

  // ---- Sharing ----
  // Writes the platform's rows of the listed devices and returns them as stored. The rows
  // are written in bounded batches, each committed on its own so that uploads go on
  // meanwhile; `written`, when given, receives each batch once it is committed, so that a
  // caller can follow the database even when a later batch fails (the batches before a
  // failure stay written; the edit may simply be sent again). An empty list is refused with
  // ErrStore.
  Outcome<std::vector<APEShare>> EditShareInfo(const EditShareInfoInput& in,
                                               const BatchFunc<APEShare>& written = {}) const;
  // Deletes the sharing rows of the listed IDs and returns the rows deleted; `deleted`
  // receives them batch by batch as EditShareInfo's `written` does.
  Outcome<std::vector<APEShare>> DelRestrictByIDs(const std::vector<std::string>& ids,
                                                  const BatchFunc<APEShare>& deleted = {}) const;
  Outcome<void> DelRestrictByPlatformID(std::string_view platform_id) const;
  Outcome<void> DelRestrictByDeviceID(std::string_view device_id) const;
  Outcome<std::vector<FindShareOutput>> FindShareByPlatform(const FindShareInput& in) const;
  Outcome<std::vector<APEShare>> FindAllShare() const;

 private:
  // Inserts the row of an automatically registered device.
  Outcome<void> AutoRegister(std::string_view id, std::string_view password) const;

  std::shared_ptr<Storer> storer_;
  const logger::Logger log_;
};

}  // namespace morvane::device
