// The store interface of the device area: devices, upper platforms and sharing rows.
//
// The store holds no rules. Each operation is one statement or one transaction and returns
// the database error unchanged: a single-row read that finds nothing gives the not-found
// error, a taken key the duplicate-key error (pkg/orm/errors.h); the Core turns errors into
// the web kit's kinds. A failed write leaves the tables as they were. A stored row that does
// not read as its record never fails a list: it is read leniently or left out, and logged
// once (pkg/orm/odd_rows.h); read by its ID, a row that does not read is an error.
//
// Writes over many rows run in bounded batches, each committed on its own so that other
// writers (uploads) take their turn in between: a failure stops such a write and leaves the
// batches before it written, and each committed batch is reported to the caller, which can
// so keep what it holds in step with the database.
//
// Thread-safety: implementations are called from every request task and the import task at
// once and must be thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/device/cascade.h"
#include "internal/core/device/device.h"
#include "internal/core/device/share.h"
#include "pkg/errors/error.h"
#include "pkg/page/pager.h"

namespace morvane::device {

// The upper-platform list's paging ("page", "size"; "sort" is read and not applied).
using FindCascaderInput = page::PagerFilter;

// A change applied to a row read under its lock.
template <class Row>
using ChangeFunc = std::function<void(Row&)>;

// Receives the rows of one batch of a write over many rows, once that batch is committed.
template <class Row>
using BatchFunc = std::function<void(const std::vector<Row>&)>;

class Storer {
 public:
  virtual ~Storer() = default;

  // ---- Devices ----
  // Inserts the row.
  virtual Status Create(Device& row) = 0;
  // Inserts the rows, whose IDs differ from each other, in bounded batches; one result per
  // row, in order: success, the duplicate-key error for an ID that is stored already, or the
  // database's error. A failing row never keeps the others from being written.
  virtual std::vector<Status> CreateMany(const std::vector<Device>& rows) = 0;
  // Deletes the device and fills `out` with the deleted row; no row is no error and leaves
  // `out` as it was.
  virtual Status Delete(Device& out, std::string_view id) = 0;
  // One page of the query and the number of all matching devices, newest first. With
  // `in.UpID` set, only the devices shared with that upper platform match, and `in.IDs` is
  // not read.
  virtual Result<int64_t> Find(std::vector<Device>& out, const FindInput& in) = 0;
  // Every row, in no defined order.
  virtual Status FindAllDevices(std::vector<Device>& out) = 0;
  // The row of `id`.
  virtual Status Get(Device& out, std::string_view id) = 0;
  virtual Result<int64_t> GetDeviceCount() = 0;
  // In one transaction: reads the row of `id` locked for update, applies `change`, saves the
  // whole row (stamping updated_at). `out` holds the saved row afterwards. Concurrent changes
  // of one device thus apply one after the other.
  virtual Status UpdatesWithLock(Device& out, std::string_view id,
                                 const ChangeFunc<Device>& change) = 0;

  // ---- Upper platforms ----
  // Inserts the row; the database's defaults are written back into it.
  virtual Status CreateCascades(Cascade& row) = 0;
  // Deletes the platform, as Delete does for devices.
  virtual Status DelCascade(Cascade& out, std::string_view id) = 0;
  // One page, newest first (the sort key is not applied), and the number of all rows.
  virtual Result<int64_t> FindCascades(std::vector<Cascade>& out, const FindCascaderInput& in) = 0;
  // The device IDs that the platform's subscriptions cover.
  virtual Result<std::vector<std::string>> GetCascadeDeviceIDs(std::string_view id) = 0;
  // The locked read-modify-save of UpdatesWithLock on "cascades".
  virtual Status UpdateCascadeWithLock(Cascade& out, std::string_view id,
                                       const ChangeFunc<Cascade>& change) = 0;

  // ---- Sharing ----
  // Inserts or replaces the row of every listed device for the platform with the input's
  // flags (a device listed twice once); an existing row keeps its created_at. Hands each
  // committed batch to `written` as stored. An empty device list is an error and writes
  // nothing.
  virtual Status EditAPEShare(const EditShareInfoInput& in, const BatchFunc<APEShare>& written) = 0;
  // Deletes the rows whose ID is listed, handing each committed batch of deleted rows to
  // `deleted`.
  virtual Status DelShareByIDs(const std::vector<std::string>& ids,
                               const BatchFunc<APEShare>& deleted) = 0;
  // Deletes every row of the platform (in bounded batches), respectively of the device (one
  // row a platform at most).
  virtual Status DelShareByPlatformID(std::string_view platform_id) = 0;
  virtual Status DelShareByDeviceID(std::string_view device_id) = 0;
  // One page of the platform's rows, oldest first, each with its device's name.
  virtual Status FindShareByPlatform(std::vector<FindShareOutput>& out,
                                     const FindShareInput& in) = 0;
  // Every row.
  virtual Status FindAllShareList(std::vector<APEShare>& out) = 0;
};

}  // namespace morvane::device
