/*
 * Carries out the dictionary store's operations as single statements on the two tables, with the
 * conditions shared as constants and the values bound as parameters. Seeding goes through the
 * engine, while the other operations use the database handle directly. Deleting a type is the one
 * operation that touches both tables, and it does so in a transaction. Errors are passed up as
 * they come, and no rule about default records is applied here.
 */
#include "internal/core/dict/store/dictdb/dictdb.h"

#include <string>

#include "pkg/orm/like.h"
#include "pkg/orm/query.h"
#include "pkg/orm/schema.h"
#include "pkg/orm/statement.h"
#include "pkg/orm/write.h"

namespace morvane::dictdb {
namespace {

using dict::DictData;
using dict::DictType;

constexpr std::string_view kByID = "\"id\" = ?";
constexpr std::string_view kByCode = "\"code\" = ?";
// The bound pattern has to put a backslash before a literal % or _, or these act as wildcards.
constexpr std::string_view kNameLike = "\"name\" LIKE ? ESCAPE '\\'";
constexpr std::string_view kLabelLike = "\"label\" LIKE ? ESCAPE '\\'";

// Each row is a call of its own with no transaction around the list, so rows made before a failure
// stay. Running the list again is harmless, because rows already stored are left alone.
template <class T>
Status FirstOrCreateEach(orm::Engine& engine, std::vector<T>& rows) {
  for (auto& row : rows) {
    if (row.ID.empty()) continue;
    if (auto made = engine.FirstOrCreate(row); !made) return Unexpected(made.error());
  }
  return {};
}

}  // namespace

Status DB::AutoMerge(bool migrate) {
  if (!migrate) return {};
  return orm::AutoMigrate<DictType, DictData>(*db_);
}

Status DB::CreateOrInitDictType(std::vector<DictType>& types) {
  return FirstOrCreateEach(engine_, types);
}

Status DB::CreateOrInitDictData(std::vector<DictData>& entries) {
  return FirstOrCreateEach(engine_, entries);
}

Status DB::AddDictType(DictType& type) { return orm::Insert(*db_, type); }

Status DB::DeleteDictType(std::string_view code) {
  // Returning an error from the callback is what undoes the transaction, so each failed delete
  // must be returned and not just noted.
  return db_->Transaction([&](orm::Tx& tx) -> Status {
    if (auto n = orm::Query<DictType>(tx).Where(kByCode, code).Delete(); !n) {
      return Unexpected(n.error());
    }
    if (auto n = orm::Query<DictData>(tx).Where(kByCode, code).Delete(); !n) {
      return Unexpected(n.error());
    }
    return {};
  });
}

Result<int64_t> DB::FindDictType(std::vector<DictType>& out, std::string_view name, int64_t limit,
                                 int64_t offset) {
  out.clear();
  orm::Query<DictType> q(db_->reads());
  if (!name.empty()) q.Where(kNameLike, orm::LikeContains(name));
  return q.OrderBy("id").CountAndFind(out, limit, offset);
}

Status DB::GetDictTypeByCode(DictType& out, std::string_view code) {
  return orm::Query<DictType>(*db_).Where(kByCode, code).First(out);
}

Status DB::GetDictTypeByID(DictType& out, std::string_view id) {
  return orm::Query<DictType>(*db_).Where(kByID, id).First(out);
}

Status DB::UpdateTypeByID(std::string_view id, std::string_view name) {
  // Only the name: the type's updated_at is left as it was.
  orm::SqlBuilder b;
  // Parameters are bound in the order they are appended, the name first and then the ID.
  b.Append("UPDATE ").Ident(DictType::kTable).Append(" SET ").Ident("name").Append(" = ");
  b.Param(orm::ToColumn(name)).Append(" WHERE ").Ident("id").Append(" = ");
  b.Param(orm::ToColumn(id));
  auto rows = db_->Run(std::move(b).Build(std::source_location::current()), {}, {});
  // Only a database error counts as failure; an ID that matches no type changes nothing and still
  // gives success.
  if (!rows) return Unexpected(rows.error());
  return {};
}

// InsertAll writes every field as given, so an entry added with `Enabled` false stays disabled
// although the column's default is true.
Status DB::AddDictData(DictData& entry) { return orm::InsertAll(*db_, entry); }

Status DB::DeleteDictData(std::string_view id) {
  auto n = orm::Query<DictData>(*db_).Where(kByID, id).Delete();
  if (!n) return Unexpected(n.error());
  return {};
}

Result<int64_t> DB::FindDictData(std::vector<DictData>& out, std::string_view code,
                                 std::string_view label) {
  out.clear();
  orm::Query<DictData> q(*db_);
  q.Where(kByCode, code);
  if (!label.empty()) q.Where(kLabelLike, orm::LikeContains(label));
  // Counted before the ordering is added, with the same conditions that Find then uses.
  auto total = q.Count();
  if (!total) return total;
  // ID after sort, so that entries of one sort keep one order from call to call.
  if (auto st = q.OrderBy("sort").OrderBy("id").Find(out); !st) return Unexpected(st.error());
  return *total;
}

Result<int64_t> DB::FindDictDatas(std::vector<DictData>& out) {
  orm::Query<DictData> q(*db_);
  auto total = q.Count();
  if (!total) return total;
  if (auto st = q.Find(out); !st) return Unexpected(st.error());
  return *total;
}

Status DB::GetDictDataByID(DictData& out, std::string_view id) {
  return orm::Query<DictData>(*db_).Where(kByID, id).First(out);
}

// The whole row is written, so `entry` must be complete, for example read by GetDictDataByID and
// then changed; a field left empty replaces the stored one.
Status DB::SaveDictData(DictData& entry) { return orm::Upsert(*db_, entry); }

}  // namespace morvane::dictdb
