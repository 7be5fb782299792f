/*
 * Accounts and captchas are read and written through typed queries, which pass over softly deleted
 * rows unless Unscoped is asked for. Marking a captcha used is the one statement written by hand,
 * and it runs through Exec. Two operations are built for concurrent callers: the captcha mark puts
 * its condition into the UPDATE itself, and UpdateUser reads, changes and writes a row inside one
 * transaction.
 */
#include "internal/core/user/store/userdb/userdb.h"

#include "pkg/orm/query.h"
#include "pkg/orm/schema.h"
#include "pkg/orm/write.h"

namespace morvane::userdb {
namespace {

using user::User;
using user::Vcode;

// Only a captcha not used yet is marked, so two logins can never both consume one.
constexpr std::string_view kMarkVcodeUsed =
    "UPDATE \"vcodes\" SET \"used_at\" = ?, \"key\" = ?, \"updated_at\" = ? "
    "WHERE \"id\" = ? AND \"used_at\" IS NULL";

// As a default argument, `where` is evaluated at the call, so the statement carries the caller's
// position rather than this function's.
Result<int64_t> Exec(orm::Executor& exec, std::string_view sql,
                     std::vector<orm::ColumnValue> values,
                     std::source_location where = std::source_location::current()) {
  orm::SqlBuilder b;
  if (auto st = b.AppendWithArgs(sql, std::move(values)); !st) return Unexpected(st.error());
  return exec.Run(std::move(b).Build(where), {}, {});
}

}  // namespace

Status DB::AutoMigrate(bool migrate) {
  if (!migrate) return {};
  return orm::AutoMigrate<User, Vcode>(*db_);
}

Status DB::DelVcode(std::chrono::nanoseconds age) {
  // The age is cast to the clock's own duration because that can be coarser than nanoseconds, and
  // a finer time point would not convert implicitly.
  const timeutil::Time cutoff(std::chrono::system_clock::now() -
                              std::chrono::duration_cast<std::chrono::system_clock::duration>(age));
  auto n = orm::Query<Vcode>(*db_).Where("\"created_at\" <= ?", cutoff).Delete();
  if (!n) return Unexpected(n.error());
  return {};
}

Result<bool> DB::FirstOrCreate(User& user) {
  // A softly deleted row keeps its ID: it counts as present, so it is neither replaced nor
  // collided with.
  std::vector<User> found;
  // Find into a vector reports a missing row as an empty result, so each error here is a real
  // failure. Only the ID is compared; a stored row replaces everything the caller filled in.
  auto st = orm::Query<User>(*db_).Unscoped().Where("\"id\" = ?", user.ID).Limit(1).Find(found);
  if (!st) return Unexpected(st.error());
  if (!found.empty()) {
    user = std::move(found.front());
    return false;
  }
  return engine_.FirstOrCreate(user);
}

Status DB::GetCaptchaByID(Vcode& out, int64_t id) {
  return orm::Query<Vcode>(*db_).Where("\"id\" = ?", id).First(out);
}

Status DB::GetUserByUsername(User& out, std::string_view username) {
  return orm::Query<User>(*db_)
      .Where("\"username\" = ?", std::string(username))
      .OrderBy("id")
      .First(out);
}

Status DB::InsertOne(Vcode& vcode) { return engine_.InsertOne(vcode); }

Status DB::UpdateUser(int64_t uid, const std::function<void(User&)>& change,
                      std::initializer_list<std::string_view> columns) {
  if (columns.size() == 0) return Unexpected("未选择要更新的字段");
  return db_->Transaction([&](orm::Tx& tx) -> Status {
    User user;
    // ForUpdate asks for the row to stay locked until the transaction ends, so that a concurrent
    // update cannot slip in between this read and the write. A missing user ends the transaction
    // with the not-found error before `change` is called.
    if (auto st = orm::Query<User>(tx).Where("\"id\" = ?", uid).ForUpdate().First(user); !st) {
      return st;
    }
    // The callback may alter the whole struct, but a field whose column is not named is silently
    // left unwritten.
    change(user);
    auto n = orm::UpdateColumns(tx, user, uid, columns);
    if (!n) return Unexpected(n.error());
    return {};
  });
}

Result<bool> DB::UpdateVcodeUsed(int64_t id, std::string_view username) {
  // One clock reading serves both columns, so used_at and updated_at are equal.
  const orm::ColumnValue now = orm::ToColumn(timeutil::Time::Now());
  auto n =
      Exec(*db_, kMarkVcodeUsed,
           {now, orm::ColumnValue::Text(std::string(username)), now, orm::ColumnValue::Int(id)});
  if (!n) return Unexpected(n.error());
  // Zero rows covers both an unknown ID and a captcha already used; callers cannot tell them
  // apart.
  return *n > 0;
}

Result<int64_t> DB::VerifyUsername(std::string_view username) {
  return orm::Query<User>(*db_).Where("\"username\" = ?", std::string(username)).Count();
}

}  // namespace morvane::userdb
