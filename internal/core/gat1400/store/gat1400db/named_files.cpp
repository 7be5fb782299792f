// Which of some files the stored rows name: what the sweep of files left by uploads whose row
// was never saved asks before it removes one.
#include <source_location>
#include <span>

#include "internal/core/gat1400/store/gat1400db/gat1400db.h"
#include "pkg/orm/statement.h"
#include "pkg/orm/text_array.h"

namespace morvane::gat1400db {
namespace {

constexpr int64_t kBatch = 1000;

// The name below the image folder that a stored path ends in: its last two parts.
std::string NameBelowFolder(std::string_view path) {
  const size_t file = path.rfind('/');
  if (file == std::string_view::npos || file == 0) return std::string(path);
  const size_t hour = path.rfind('/', file - 1);
  return std::string(hour == std::string_view::npos ? path : path.substr(hour + 1));
}

// DropNamed over the rows of one table: id, files, and the object's text only where a row
// records no files. Pages follow the primary key, so each row is read once.
template <orm::Tabler Row>
Status DropNamedBy(orm::Executor& exec, std::set<std::string>& names, timeutil::Time since) {
  static constexpr orm::ColumnKind kKinds[] = {orm::ColumnKind::kText, orm::ColumnKind::kText,
                                               orm::ColumnKind::kText};
  std::string after;
  for (int64_t read = kBatch; read == kBatch && !names.empty();) {
    orm::SqlBuilder b;
    b.Append(R"(SELECT "id", "files", CASE WHEN "files" IS NULL THEN "ext" END FROM )")
        .Ident(Row::kTable)
        .Append(R"( WHERE "created_at" >= )")
        .Param(orm::ToColumn(since))
        .Append(R"( AND "id" > )")
        .Param(orm::ColumnValue::Text(after))
        .Append(R"( ORDER BY "id" LIMIT )")
        .Param(orm::ColumnValue::Int(kBatch));
    read = 0;
    auto st = exec.Run(std::move(b).Build(std::source_location::current()), kKinds,
                       [&](std::span<const orm::ColumnValue> row) -> Status {
                         ++read;
                         after = row[0].s;
                         if (!row[1].null) {
                           auto files = orm::DecodeTextArray(row[1].s);
                           if (!files) return Unexpected(files.error());
                           for (const auto& path : *files) names.erase(NameBelowFolder(path));
                         } else if (!row[2].null) {
                           std::erase_if(names, [&](const std::string& name) {
                             return row[2].s.find(name) != std::string::npos;
                           });
                         }
                         return Status{};
                       });
    if (!st) return Unexpected(st.error());
  }
  return {};
}

}  // namespace

Status DB::DropNamed(std::set<std::string>& names, timeutil::Time since) {
  Status failed;
  auto drop = [&]<class Row>() {
    if (failed) failed = DropNamedBy<Row>(*db_, names, since);
  };
  gat1400::kinds::Analysed::ForEach(
      [&]<class Kind>(Kind) { drop.template operator()<typename Kind::Row>(); });
  drop.template operator()<Scene>();
  drop.template operator()<Thing>();
  drop.template operator()<Disposition>();
  return failed;
}

}  // namespace morvane::gat1400db
