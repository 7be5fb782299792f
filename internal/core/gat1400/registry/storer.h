// The registry's store interface: the rows of the lower platforms.
//
// Every operation follows the conventions and the thread-safety contract of
// store_conventions.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/gat1400/records/query.h"
#include "internal/core/gat1400/rows.h"
#include "internal/core/gat1400/store_conventions.h"
#include "pkg/errors/error.h"
#include "pkg/timeutil/time.h"

namespace morvane::gat1400 {

class RegistryStorer : public StoreTypes {
 public:
  virtual ~RegistryStorer() = default;

  // Inserts the row; an existing `id` fails with the duplicate-key error.
  virtual Status AddPlatform(const SubPlatform& row) = 0;

  // Deletes the lower platform `id` and reads the deleted row into `deleted`; no match leaves
  // `deleted` empty and is no error.
  virtual Status DelPlatformByID(SubPlatform& deleted, std::string_view id) = 0;

  // Lower platforms: id = ID, name LIKE %Name%, Status "online" (a keepalive within 300 s) or
  // "offline", Value (id = Value OR name LIKE %Value%). No order.
  virtual Result<int64_t> FindSubPlatform(std::vector<SubPlatform>& rows,
                                          const FindPlatformInput& in, const Filter& page) = 0;

  // The lower platform with this `id` or `user_name`; a missing row is the not-found error.
  virtual Result<SubPlatform> GetPlatformByID(std::string_view id) = 0;
  virtual Result<SubPlatform> GetPlatformByUserName(std::string_view user_name) = 0;

  // Sets name, password, realm, remote_port and description of the row with the record's id.
  virtual Status UpdatePlatform(const SubPlatform& row) = 0;

  // Sets the named columns of lower platform `id` from `row`; names that are no column
  // ("register_at") are skipped.
  virtual Status UpdatesPlatform(const SubPlatform& row, std::string_view id,
                                 const std::vector<std::string>& columns) = 0;

  // In one transaction: reads lower platform `id` into `row` (locking it where the database
  // can), calls `change` on it and saves the whole row. `change` must not call the store.
  virtual Status UpdatePlatformRestrictWithLock(
      SubPlatform& row, std::string_view id, const std::function<void(SubPlatform&)>& change) = 0;
};

}  // namespace morvane::gat1400
