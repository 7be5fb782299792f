// The database store of console accounts ("users") and login captchas ("vcodes").
//
// Thread-safety: thread-safe (the database handle is); every operation is one statement or one
// transaction.
#pragma once

#include <memory>

#include "internal/core/user/storer.h"
#include "pkg/orm/db.h"
#include "pkg/orm/engine.h"

namespace morvane::userdb {

class DB final : public user::Storer {
 public:
  explicit DB(std::shared_ptr<orm::DB> db) : db_(db), engine_(std::move(db)) {}

  // When migrate is true, creates or upgrades "users" and "vcodes"; the database's error.
  Status AutoMigrate(bool migrate);

  Status DelVcode(std::chrono::nanoseconds age) override;
  Result<bool> FirstOrCreate(user::User& user) override;
  Status GetCaptchaByID(user::Vcode& out, int64_t id) override;
  Status GetUserByUsername(user::User& out, std::string_view username) override;
  Status InsertOne(user::Vcode& vcode) override;
  Status UpdateUser(int64_t uid, const std::function<void(user::User&)>& change,
                    std::initializer_list<std::string_view> columns) override;
  Result<bool> UpdateVcodeUsed(int64_t id, std::string_view username) override;
  Result<int64_t> VerifyUsername(std::string_view username) override;

 private:
  const std::shared_ptr<orm::DB> db_;
  orm::Engine engine_;
};

}  // namespace morvane::userdb
