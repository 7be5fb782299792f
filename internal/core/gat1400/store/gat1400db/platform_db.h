// The database store of the lower-platform area.
//
// The reads and writes that the view library's store already has are passed to one of its own
// over the same handle (the tables are created by the view library's provider); the guarded
// deletion and the saves that lock the platform's row run their own transactions. Keeps no
// state besides the handle.
//
// Thread-safety: thread-safe, as the view library's store and the handle are.
#pragma once

#include <memory>

#include "internal/core/gat1400/platforms/storer.h"
#include "internal/core/gat1400/store/gat1400db/gat1400db.h"
#include "pkg/orm/db.h"

namespace morvane::gat1400db {

using gat1400::PlatformDeletion;

class PlatformDB final : public gat1400::PlatformStorer {
 public:
  // `clock` as for DB: the time source of the online filter.
  explicit PlatformDB(std::shared_ptr<orm::DB> db, Clock clock = {})
      : db_(db), rows_(std::make_unique<DB>(std::move(db), std::move(clock))) {}

  Status AddPlatform(const SubPlatform& row) override { return rows_->AddPlatform(row); }
  Status UpdatePlatform(const SubPlatform& row) override { return rows_->UpdatePlatform(row); }
  Result<int64_t> FindSubPlatform(std::vector<SubPlatform>& rows, const FindPlatformInput& in,
                                  const Filter& page) override {
    return rows_->FindSubPlatform(rows, in, page);
  }
  Result<SubPlatform> GetPlatformByID(std::string_view id) override {
    return rows_->GetPlatformByID(id);
  }
  Result<SubPlatform> GetPlatformByUserName(std::string_view user_name) override {
    return rows_->GetPlatformByUserName(user_name);
  }
  Status UpdatePlatformRestrictWithLock(SubPlatform& row, std::string_view id,
                                        const std::function<void(SubPlatform&)>& change) override {
    return rows_->UpdatePlatformRestrictWithLock(row, id, change);
  }
  Result<PlatformDeletion> DelPlatformIfUnused(std::string_view id) override;

  Result<gat1400::Saved> SavePlatformSubscribe(std::string_view platform_id,
                                               const Subscribe& row) override;
  Result<gat1400::Saved> SavePlatformDisposition(std::string_view platform_id,
                                                 const Disposition& row) override;
  Result<std::optional<Subscribe>> StoredSubscribe(std::string_view id) override;
  Result<std::optional<Disposition>> StoredDisposition(std::string_view id) override;
  Result<Subscribe> FindPlatformSubscribeByID(std::string_view id) override {
    return rows_->FindPlatformSubscribeByID(id);
  }
  Result<int64_t> DelSubscribeOwned(const Subscribe& owner) override {
    return rows_->DelSubscribeOwned(owner);
  }
  Result<int64_t> FindPlatformSubscribeByFormID(std::vector<Subscribe>& rows,
                                                const FindPlatformSubscribeInput& in,
                                                const PagerFilter& page) override {
    return rows_->FindPlatformSubscribeByFormID(rows, in, page);
  }
  Result<int64_t> FindPlatformDispositionsByID(std::vector<Disposition>& rows,
                                               const FindPlatformSubscribeInput& in,
                                               const PagerFilter& page) override {
    return rows_->FindPlatformDispositionsByID(rows, in, page);
  }

  Result<int64_t> FindSubscribeNotifications(std::vector<SubscribeNotification>& rows,
                                             const FindPlatformNotifyInput& in,
                                             const PagerFilter& page) override {
    return rows_->FindSubscribeNotifications(rows, in, page);
  }
  Result<SubscribeNotification> GetSubscribeNotificationByID(std::string_view id) override {
    return rows_->GetSubscribeNotificationByID(id);
  }
  Status DelSubscribeNotificationByID(std::string_view id) override {
    return rows_->DelSubscribeNotificationByID(id);
  }

 private:
  // Constant after construction.
  const std::shared_ptr<orm::DB> db_;
  const std::unique_ptr<DB> rows_;
};

}  // namespace morvane::gat1400db
