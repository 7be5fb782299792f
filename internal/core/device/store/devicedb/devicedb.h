// The database store of the device area: tables "devices", "cascades" and "ape_share".
//
// One DB is built at start-up and shared by the device Core, the import core and the digest
// secret lookup. Every operation returns the database's error unchanged.
//
// Thread-safety: thread-safe (the database handle is); the locked changes run in their own
// transactions.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/device/storer.h"
#include "pkg/orm/db.h"
#include "pkg/orm/engine.h"

namespace morvane::devicedb {

class DB final : public device::Storer {
 public:
  explicit DB(std::shared_ptr<orm::DB> db) : db_(db), engine_(std::move(db)) {}

  // When `migrate` is true, creates or upgrades the three tables; the database's error.
  Status AutoMigrate(bool migrate);

  // The common writes over the same handle (InsertOne, FirstOrCreate).
  orm::Engine& engine() { return engine_; }

  Status Create(device::Device& row) override;
  std::vector<Status> CreateMany(const std::vector<device::Device>& rows) override;
  Status Delete(device::Device& out, std::string_view id) override;
  Result<int64_t> Find(std::vector<device::Device>& out, const device::FindInput& in) override;
  Status FindAllDevices(std::vector<device::Device>& out) override;
  Status Get(device::Device& out, std::string_view id) override;
  Result<int64_t> GetDeviceCount() override;
  Status UpdatesWithLock(device::Device& out, std::string_view id,
                         const device::ChangeFunc<device::Device>& change) override;

  Status CreateCascades(device::Cascade& row) override;
  Status DelCascade(device::Cascade& out, std::string_view id) override;
  Result<int64_t> FindCascades(std::vector<device::Cascade>& out,
                               const device::FindCascaderInput& in) override;
  Result<std::vector<std::string>> GetCascadeDeviceIDs(std::string_view id) override;
  Status UpdateCascadeWithLock(device::Cascade& out, std::string_view id,
                               const device::ChangeFunc<device::Cascade>& change) override;

  Status EditAPEShare(const device::EditShareInfoInput& in,
                      const device::BatchFunc<device::APEShare>& written) override;
  Status DelShareByIDs(const std::vector<std::string>& ids,
                       const device::BatchFunc<device::APEShare>& deleted) override;
  Status DelShareByPlatformID(std::string_view platform_id) override;
  Status DelShareByDeviceID(std::string_view device_id) override;
  Status FindShareByPlatform(std::vector<device::FindShareOutput>& out,
                             const device::FindShareInput& in) override;
  Status FindAllShareList(std::vector<device::APEShare>& out) override;

 private:
  const std::shared_ptr<orm::DB> db_;
  orm::Engine engine_;
};

}  // namespace morvane::devicedb
