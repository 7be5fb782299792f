#include "pkg/orm/schema.h"

#include <gtest/gtest.h>

namespace morvane::orm {
namespace {

struct Reading : ModelWithStrID {
  static constexpr std::string_view kTable = "readings";
#define READING_FIELDS(F, E)                                                          \
  F(std::string, DeviceID, .Index("idx_{table}_device_seen").IndexWith("created_at")) \
  F(std::string, Kind, .Index("idx_{table}_kind").IndexWith(",seen_at,"))             \
  F(std::string, SeenAt)
  MORVANE_FIELDS_BASE(Reading, ModelWithStrID, READING_FIELDS)
#undef READING_FIELDS
};

// The leading column of a composite index comes from the field that names it, so an index can
// start with a column declared after the head's created_at.
TEST(OrmSchema, IndexWithAppendsColumnsAfterTheFieldsOwn) {
  const auto sql = IndexSql(SchemaOf<Reading>(Dialect::kSqlite));
  ASSERT_EQ(sql.size(), 3u);
  EXPECT_EQ(sql[0],
            R"(CREATE INDEX IF NOT EXISTS "idx_readings_created_at" ON "readings" ("created_at"))");
  EXPECT_EQ(sql[1], R"(CREATE INDEX IF NOT EXISTS "idx_readings_device_seen" ON "readings" )"
                    R"(("device_id", "created_at"))");
  EXPECT_EQ(sql[2], R"(CREATE INDEX IF NOT EXISTS "idx_readings_kind" ON "readings" )"
                    R"(("kind", "seen_at"))");
}

struct Visit : Model {
  static constexpr std::string_view kTable = "visits";
  // Kind leads an index of its own already; the record adds one that Kind leads too.
  static constexpr TableIndex kIndexes[] = {{"idx_{table}_kind_id", "kind,id"}};
#define VISIT_FIELDS(F, E) F(std::string, Kind, .Index("idx_{table}_kind"))
  MORVANE_FIELDS_BASE(Visit, Model, VISIT_FIELDS)
#undef VISIT_FIELDS
};

TEST(OrmSchema, ARecordsOwnIndexesFollowThoseOfItsFields) {
  const auto sql = IndexSql(SchemaOf<Visit>(Dialect::kPostgres));
  ASSERT_EQ(sql.size(), 3u);
  EXPECT_EQ(sql[1], R"(CREATE INDEX IF NOT EXISTS "idx_visits_kind" ON "visits" ("kind"))");
  EXPECT_EQ(sql[2],
            R"(CREATE INDEX IF NOT EXISTS "idx_visits_kind_id" ON "visits" ("kind", "id"))");
}

}  // namespace
}  // namespace morvane::orm
