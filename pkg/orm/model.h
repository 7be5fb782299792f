// The heads of stored rows and the table-name contract.
//
//   struct Lane : orm::ModelWithStrID {
//     static constexpr std::string_view kTable = "lanes";
//     MORVANE_FIELDS_BASE(Lane, orm::ModelWithStrID, MORVANE_LANE_FIELDS)
//   };
//
// `Model` has a database-assigned integer id, `ModelWithStrID` a text id the caller picks;
// both carry created_at (indexed) and updated_at, NOT NULL with the current time as default.
// `DeletedModel` adds deleted_at: rows of records built on it are deleted softly (deleting
// sets the time) and ordinary queries leave out rows that have one (see query.h).
// Index names may hold "{table}", which table creation replaces with the table's name, so
// that one head gives every table an index of its own.
//
// Plain value types; thread-compatible.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/meta/record.h"
#include "pkg/timeutil/time.h"

namespace morvane::orm {

// A stored record: described by a field list and naming its table in `kTable`.
template <class T>
concept Tabler = meta::Described<T> && requires {
  { T::kTable } -> std::convertible_to<std::string_view>;
};

// An index that a record declares in its `kIndexes` array besides the indexes of its fields
// (a field leads one index at most): its name, which may hold "{table}" as a field's may, and
// its columns, comma-separated, in order.
struct TableIndex {
  std::string_view name;
  std::string_view columns;
};

inline constexpr std::string_view kCreatedAtColumn = "created_at";
inline constexpr std::string_view kUpdatedAtColumn = "updated_at";
inline constexpr std::string_view kDeletedAtColumn = "deleted_at";

struct Model {
#define MORVANE_ORM_MODEL_FIELDS(F, E)                    \
  F(int64_t, ID, .Key("id").PrimaryKey().AutoIncrement()) \
  F(timeutil::Time, CreatedAt,                            \
    .Key("created_at")                                    \
        .NotNull()                                        \
        .Default("CURRENT_TIMESTAMP")                     \
        .Index("idx_{table}_created_at")                  \
        .Comment("创建时间"))                             \
  F(timeutil::Time, UpdatedAt,                            \
    .Key("updated_at").NotNull().Default("CURRENT_TIMESTAMP").Comment("更新时间"))
  MORVANE_FIELDS(Model, MORVANE_ORM_MODEL_FIELDS)
#undef MORVANE_ORM_MODEL_FIELDS
};

struct ModelWithStrID {
#define MORVANE_ORM_MODEL_STR_FIELDS(F, E)    \
  F(std::string, ID, .Key("id").PrimaryKey()) \
  F(timeutil::Time, CreatedAt,                \
    .Key("created_at")                        \
        .NotNull()                            \
        .Default("CURRENT_TIMESTAMP")         \
        .Index("idx_{table}_created_at")      \
        .Comment("创建时间"))                 \
  F(timeutil::Time, UpdatedAt,                \
    .Key("updated_at").NotNull().Default("CURRENT_TIMESTAMP").Comment("更新时间"))
  MORVANE_FIELDS(ModelWithStrID, MORVANE_ORM_MODEL_STR_FIELDS)
#undef MORVANE_ORM_MODEL_STR_FIELDS
};

struct DeletedModel : Model {
#define MORVANE_ORM_DELETED_FIELDS(F, E) \
  F(timeutil::Time, DeletedAt,           \
    .Key("deleted_at").NoJson().Index("idx_{table}_deleted_at").Comment("删除时间"))
  MORVANE_FIELDS_BASE(DeletedModel, Model, MORVANE_ORM_DELETED_FIELDS)
#undef MORVANE_ORM_DELETED_FIELDS
};

// A text-keyed head with both times set to now.
inline ModelWithStrID NewModelWithStrID(std::string id) {
  ModelWithStrID m;
  m.ID = std::move(id);
  m.CreatedAt = m.UpdatedAt = timeutil::Time::Now();
  return m;
}

}  // namespace morvane::orm
