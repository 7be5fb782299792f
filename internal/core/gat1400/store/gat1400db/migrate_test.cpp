// The store's tables and the indexes its day counts and time-range queries read.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "internal/core/gat1400/store/gat1400db/testing/db_fixture.h"

namespace morvane::gat1400db {
namespace {

class Gat1400MigrateDb : public testing::StoreTest {
 protected:
  // The text values of the first column of every row the statement reads.
  std::vector<std::string> Texts(const std::string& sql, std::vector<orm::ColumnValue> args) {
    std::vector<std::string> out;
    const orm::ColumnKind kinds[] = {orm::ColumnKind::kText};
    auto st = db().Run(orm::Statement{sql, std::move(args), std::source_location::current(), false},
                       kinds, [&](std::span<const orm::ColumnValue> row) {
                         out.push_back(row[0].s);
                         return Status{};
                       });
    EXPECT_TRUE(st) << st.error().text();
    return out;
  }

  std::vector<std::string> Tables() {
    return Texts(postgres() ? "SELECT table_name FROM information_schema.tables WHERE "
                              "table_schema = current_schema() ORDER BY table_name"
                            : "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                              "LIKE 'sqlite_%' ORDER BY rowid",
                 {});
  }

  // The columns of an index, in index order, joined by ",".
  std::string IndexColumns(const std::string& index) {
    auto cols = Texts(
        postgres()
            ? "SELECT string_agg(a.attname, ',' ORDER BY k.n) FROM pg_class c JOIN pg_index i ON "
              "i.indexrelid = c.oid CROSS JOIN LATERAL unnest(i.indkey) WITH ORDINALITY AS "
              "k(attnum, n) JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = "
              "k.attnum WHERE c.relname = :p1"
            : "SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_index_info(:p1) "
              "ORDER BY seqno)",
        {orm::ColumnValue::Text(index)});
    return cols.empty() ? "" : cols.front();
  }

  bool HasIndex(const std::string& index) {
    return !Texts(postgres() ? "SELECT indexname FROM pg_indexes WHERE indexname = :p1"
                             : "SELECT name FROM sqlite_master WHERE type = 'index' AND name = :p1",
                  {orm::ColumnValue::Text(index)})
                .empty();
  }
};

TEST_F(Gat1400MigrateDb, CreatesTheFifteenTablesInOrderAndMigratesAgainWithoutChange) {
  std::vector<std::string> want = {"faces",
                                   "persons",
                                   "motor_vehicles",
                                   "scenes",
                                   "things",
                                   "video_slices",
                                   "none_motor_vehicles",
                                   "dispositions",
                                   "disposition_notifications",
                                   "subscribes",
                                   "subscribe_notifications",
                                   "notification_records",
                                   "sub_platforms",
                                   "tollgates",
                                   "lanes"};
  if (postgres()) std::sort(want.begin(), want.end());  // PostgreSQL lists by name
  EXPECT_EQ(Tables(), want);
  auto again = store().AutoMigrate(true);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(Tables(), want);
}

TEST_F(Gat1400MigrateDb, DayCountsAndTimeRangesHaveTheirIndexes) {
  for (const char* table : {"faces", "persons", "motor_vehicles", "none_motor_vehicles"}) {
    const std::string t = table;
    EXPECT_EQ(IndexColumns("idx_" + t + "_device_id_created_at"), "device_id,created_at") << t;
    EXPECT_EQ(IndexColumns("idx_" + t + "_owner_id_created_at"), "owner_id,created_at") << t;
    EXPECT_EQ(IndexColumns("idx_" + t + "_created_at"), "created_at") << t;
  }
  EXPECT_EQ(IndexColumns("idx_motor_vehicles_plate_no_created_at"), "plate_no,created_at");
  EXPECT_EQ(IndexColumns("idx_notification_records_up_id_id"), "up_id,id");
  EXPECT_EQ(IndexColumns("idx_notification_records_pending"), "subscribe_id,pending,id");
  EXPECT_EQ(IndexColumns("idx_subscribe_notifications_subscribe_id_created_at"),
            "subscribe_id,created_at");
}

// The indexes of an earlier version that no query reads any more go at the upgrade, so that
// no save pays for them; the ones that replace them are there.
TEST_F(Gat1400MigrateDb, IndexesThatNothingReadsGoAtTheUpgrade) {
  Exec(
      "CREATE INDEX idx_notification_records_up_id_trigger_time ON notification_records "
      "(up_id, trigger_time)");
  Exec(
      "CREATE INDEX idx_subscribe_notifications_subscribe_id ON subscribe_notifications "
      "(subscribe_id)");
  Exec("CREATE INDEX idx_motor_vehicles_plate_no ON motor_vehicles (plate_no)");
  auto upgraded = store().AutoMigrate(true);
  ASSERT_TRUE(upgraded) << upgraded.error().text();
  for (const char* retired :
       {"idx_notification_records_up_id_trigger_time", "idx_subscribe_notifications_subscribe_id",
        "idx_motor_vehicles_plate_no"}) {
    EXPECT_FALSE(HasIndex(retired)) << retired;
  }
  EXPECT_EQ(IndexColumns("idx_notification_records_up_id_id"), "up_id,id");
}

// A database of the version before owners and file records: migrating adds both columns to
// its tables; every row takes its device_id as owner, batch after batch until none is left,
// and reads as a row whose files were not recorded. Alarms and received notifications have
// no device: theirs stay empty, the console's. Only that upgrade fills owners: a later
// migration leaves every owner as it is, an empty one included.
TEST(Gat1400UpgradeDb, RowsStoredBeforeTakeTheirDeviceAsOwner) {
  auto t = orm::testing::TestDatabase::Create();
  ASSERT_TRUE(t) << t.error().text();
  orm::DB& db = (*t)->db();
  auto exec = [&](const std::string& sql) {
    auto st = db.Run(orm::Statement{sql, {}, std::source_location::current(), false}, {}, {});
    ASSERT_TRUE(st) << sql << ": " << st.error().text();
  };
  const std::string time = (*t)->dialect() == orm::Dialect::kPostgres ? "timestamptz" : "datetime";
  const std::string head = " (\"id\" text NOT NULL PRIMARY KEY, \"created_at\" " + time +
                           " NOT NULL DEFAULT CURRENT_TIMESTAMP, \"updated_at\" " + time +
                           " NOT NULL DEFAULT CURRENT_TIMESTAMP, \"device_id\" text NOT NULL "
                           "DEFAULT '', \"ext\" jsonb DEFAULT '{}'";
  exec("CREATE TABLE \"faces\"" + head + ")");
  exec("CREATE TABLE \"disposition_notifications\"" + head + ")");
  exec("CREATE TABLE \"subscribe_notifications\"" + head +
       ", \"subscribe_id\" text, \"path\" text)");
  // 2500 faces of two devices, and one that names no device.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
      "INSERT INTO \"faces\" (\"id\", \"device_id\") SELECT 'f' || i, 'dev-' || (i % 2) FROM n");
  exec("INSERT INTO \"faces\" (\"id\") VALUES ('no-device')");
  exec("INSERT INTO \"disposition_notifications\" (\"id\") VALUES ('alarm')");
  exec("INSERT INTO \"subscribe_notifications\" (\"id\", \"path\") VALUES ('note', 'n.json')");
  DB store((*t)->shared());

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    auto st = store.AutoMigrate(true);
    ASSERT_TRUE(st) << st.error().text();
    auto owned = orm::Query<Face>(db).Where("\"owner_id\" = \"device_id\"").Count();
    ASSERT_TRUE(owned) << owned.error().text();
    EXPECT_EQ(*owned, 2501);
    auto row = store.Rows<gat1400::kinds::Faces>().Get("f7");
    ASSERT_TRUE(row) << row.error().text();
    EXPECT_EQ(row->OwnerID, "dev-1");
    EXPECT_EQ(row->Files, std::nullopt);
    auto alarm = orm::Query<DispositionNotification>(db).Where("\"owner_id\" = ''").Count();
    ASSERT_TRUE(alarm) << alarm.error().text();
    EXPECT_EQ(*alarm, 1);
    auto note = store.GetSubscribeNotificationByID("note");
    ASSERT_TRUE(note) << note.error().text();
    EXPECT_EQ(note->OwnerID, "");
    // Rows saved since keep their own owner, an empty one included.
    Face later = testing::ObjectRow<Face>("later", "dev-9", testing::At(testing::kT0));
    later.OwnerID = "platform-1";
    ASSERT_TRUE(orm::Upsert(db, later));
    if (run == 0) {
      Face console = testing::ObjectRow<Face>("console", "dev-8", testing::At(testing::kT0));
      console.OwnerID = "";
      ASSERT_TRUE(orm::Upsert(db, console));
    }
  }
  EXPECT_EQ(store.Rows<gat1400::kinds::Faces>().Get("later")->OwnerID, "platform-1");
  EXPECT_EQ(store.Rows<gat1400::kinds::Faces>().Get("console")->OwnerID, "");
}

// Records stored before they had a pending flag waited for a resend when their result was not
// "OK": the upgrade makes them pending, and only that upgrade does.
TEST_F(Gat1400MigrateDb, RecordsWaitingForAResendBeforeTheUpgradeBecomePending) {
  // The table as it was: the columns since added taken away again.
  Exec("DROP INDEX idx_notification_records_pending");
  Exec("ALTER TABLE notification_records DROP COLUMN pending");
  Exec("ALTER TABLE notification_records DROP COLUMN delivered_at");
  Exec(
      "INSERT INTO notification_records (notification_id, result) VALUES ('sent', 'OK'), "
      "('timed-out', 'timeout'), ('unfinished', '')");
  auto upgraded = store().AutoMigrate(true);
  ASSERT_TRUE(upgraded) << upgraded.error().text();
  const auto pending = [&] {
    return Texts("SELECT notification_id FROM notification_records WHERE pending ORDER BY id", {});
  };
  EXPECT_EQ(pending(), (std::vector<std::string>{"timed-out", "unfinished"}));
  ASSERT_TRUE(store().SettleNotificationRecords({{2, 3, "codeObj[1] err[x]", false, ""}}));
  ASSERT_TRUE(store().AutoMigrate(true));
  EXPECT_EQ(pending(), std::vector<std::string>{"unfinished"});
}

}  // namespace
}  // namespace morvane::gat1400db
