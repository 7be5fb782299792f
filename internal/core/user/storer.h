// The store of accounts and captchas that the user core runs on.
//
// Reads of "users" never see softly deleted rows, except FirstOrCreate, which treats such a
// row as present. Errors are the database layer's: a read of one row that finds none fails with
// the not-found error (orm::IsErrRecordNotFound).
//
// Thread-safety: implementations are thread-safe; every operation is its own statement or
// transaction.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "internal/core/user/user.h"
#include "pkg/errors/error.h"

namespace morvane::user {

class Storer {
 public:
  virtual ~Storer() = default;

  // Deletes every captcha created at or before now - `age`, used or not.
  virtual Status DelVcode(std::chrono::nanoseconds age) = 0;

  // Reads the row with `user.ID` into `user`, a softly deleted one included; when there is
  // none, inserts `user`. Returns whether a row was created.
  virtual Result<bool> FirstOrCreate(User& user) = 0;

  // The captcha row with that ID.
  virtual Status GetCaptchaByID(Vcode& out, int64_t id) = 0;

  // The undeleted user with that name, the lowest ID first when several share it.
  virtual Status GetUserByUsername(User& out, std::string_view username) = 0;

  // Inserts the captcha; its new ID is written back.
  virtual Status InsertOne(Vcode& vcode) = 0;

  // Reads the user's row, applies `change` and writes back only the named columns, in one
  // transaction. An empty list of columns is refused ("未选择要更新的字段").
  virtual Status UpdateUser(int64_t uid, const std::function<void(User&)>& change,
                            std::initializer_list<std::string_view> columns) = 0;

  // Marks the captcha used now and sets its key to `username`, unless it is already used.
  // True when this call marked it; false when it was used before or does not exist.
  virtual Result<bool> UpdateVcodeUsed(int64_t id, std::string_view username) = 0;

  // The number of undeleted users with that name.
  virtual Result<int64_t> VerifyUsername(std::string_view username) = 0;
};

}  // namespace morvane::user
