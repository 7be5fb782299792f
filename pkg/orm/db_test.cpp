// The layer against a real database: SQLite in plain runs, PostgreSQL under
// MORVANE_TEST_DB=postgres (ctest runs both).
#include "pkg/orm/db.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "pkg/orm/engine.h"
#include "pkg/orm/like.h"
#include "pkg/orm/query.h"
#include "pkg/orm/schema.h"
#include "pkg/orm/testdb.h"
#include "pkg/orm/write.h"

namespace morvane::orm {
namespace {

using std::chrono::microseconds;

// The widest of the test tables: text, integer, bool, float, time and text-list columns in one
// row, so that a round trip passes through several column kinds. Besides the primary key, Secret
// is unique too, so a test that stores several rows must give them different Secrets.
struct Item : ModelWithStrID {
  static constexpr std::string_view kTable = "items";
#define ITEM_FIELDS(F, E)                                                           \
  F(std::string, DeviceID, .NotNull().Default("''").Index("idx_{table}_device_id")) \
  F(std::string, Name, .NotNull().Default("''"))                                    \
  F(int64_t, Count, .NotNull().Default("0"))                                        \
  F(bool, Enabled, .NotNull().Default("false"))                                     \
  F(double, Score)                                                                  \
  F(Time, SeenAt)                                                                   \
  F(std::vector<std::string>, Tags, .NotNull().Default("'{}'"))                     \
  F(std::string, Secret, .Unique())
  MORVANE_FIELDS_BASE(Item, ModelWithStrID, ITEM_FIELDS)
#undef ITEM_FIELDS
};

// Its id is assigned by the database, and Enabled defaults to true there while a fresh C++ object
// holds false. That difference lets a test tell a value filled in by the database from one written
// by the caller.
struct Counter : Model {
  static constexpr std::string_view kTable = "counters";
#define COUNTER_FIELDS(F, E) \
  F(std::string, Name)       \
  F(bool, Enabled, .NotNull().Default("true"))
  MORVANE_FIELDS_BASE(Counter, Model, COUNTER_FIELDS)
#undef COUNTER_FIELDS
};

// The base adds DeletedAt, which turns a delete into a mark on the row; see
// SoftDeletedRowsAreHiddenButKept.
struct Note : DeletedModel {
  static constexpr std::string_view kTable = "notes";
#define NOTE_FIELDS(F, E) F(std::string, Text)
  MORVANE_FIELDS_BASE(Note, DeletedModel, NOTE_FIELDS)
#undef NOTE_FIELDS
};

// Builds a Time from microseconds since the clock's epoch, the finest step that both databases
// keep: At(1'000'000) lies one second after the epoch.
Time At(int64_t unix_micros) { return Time(Time::Clock::time_point(microseconds(unix_micros))); }

// The Secret follows from the id, so NewItem("a") holds "secret-of-a". Two items made with one id
// therefore collide on the primary key and on the unique index at once; a test that wants only one
// of these collisions overwrites Secret.
Item NewItem(std::string id, std::string device = "d1") {
  Item it;
  it.ID = std::move(id);
  it.DeviceID = std::move(device);
  it.Secret = "secret-of-" + it.ID;  // unique per row
  return it;
}

// Collects log lines in memory. The logger's sink holds a pointer to this object, so the Capture
// must outlive every logger made from it. The mutex lets lines arrive from several threads.
struct Capture {
  std::mutex mu;
  std::vector<std::string> lines;
  logger::Logger Logger() {
    return logger::Logger({[this](std::string_view line) {
                            std::lock_guard lock(mu);
                            lines.emplace_back(line);
                          }},
                          {});
  }
};

// Gives each test its own TestDatabase with the three tables migrated. Googletest builds a new
// fixture object per test, so t_ and the handle behind db() are not carried from one test to the
// next.
class OrmDb : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = testing::TestDatabase::Create();
    // Must be fatal: the next line takes the value out of the result, and a fatal failure in SetUp
    // keeps the test body from running against a null t_.
    ASSERT_TRUE(t) << t.error().text();
    t_ = std::move(*t);
    auto st = AutoMigrate<Item, Counter, Note>(db());
    ASSERT_TRUE(st) << st.error().text();
  }
  DB& db() { return t_->db(); }
  // Reads one row by id. A missing row is recorded as a non-fatal failure and gives back a default
  // Item, so the test goes on and its later comparisons may fail as well.
  Item Get(const std::string& id) {
    Item it;
    auto st = Query<Item>(db()).Where("\"id\" = ?", id).First(it);
    EXPECT_TRUE(st) << st.error().text();
    return it;
  }

  // Owns the database; the reference from db() is good only while this lives.
  std::unique_ptr<testing::TestDatabase> t_;
};

TEST_F(OrmDb, DuplicateKeyAndMissingRowAreClassified) {
  Item a = NewItem("a");
  ASSERT_TRUE(Insert(db(), a));

  // Same id but another Secret, so only the primary key can cause the collision.
  Item same_id = NewItem("a");
  same_id.Secret = "other";
  auto dup = Insert(db(), same_id);
  ASSERT_FALSE(dup);
  EXPECT_TRUE(IsErrDuplicatedKey(dup.error())) << dup.error().text();

  // The reverse case: a new id with the stored Secret, so only the unique index can refuse the
  // row.
  Item same_unique = NewItem("b");
  same_unique.Secret = a.Secret;
  auto dup_unique = Insert(db(), same_unique);
  ASSERT_FALSE(dup_unique);
  EXPECT_TRUE(IsErrDuplicatedKey(dup_unique.error())) << dup_unique.error().text();

  Item missing;
  auto nf = Query<Item>(db()).Where("\"id\" = ?", "nope").First(missing);
  ASSERT_FALSE(nf);
  EXPECT_TRUE(IsErrRecordNotFound(nf.error()));
  EXPECT_FALSE(IsErrDuplicatedKey(nf.error()));

  // A failed insert leaves the table as it was.
  EXPECT_EQ(Query<Item>(db()).Count().value_or(-1), 1);
}

// The second item leaves Count, Enabled, Tags and SeenAt at their zero values. Reading zeros back,
// and not 1, true, "a" and the old time, shows that an upsert writes the whole row and does not
// merge it with the stored one.
TEST_F(OrmDb, UpsertReplacesEveryColumnOfTheRowWithThatId) {
  Item first = NewItem("x");
  first.Name = "first";
  first.Count = 1;
  first.Enabled = true;
  first.Tags = {"a"};
  first.SeenAt = At(1'000'000);
  ASSERT_TRUE(Upsert(db(), first));
  const Item stored_first = Get("x");

  Item second = NewItem("x", "d2");
  second.Name = "second";
  second.CreatedAt = At(5'000'000);  // created_at is replaced too
  ASSERT_TRUE(Upsert(db(), second));

  EXPECT_EQ(Query<Item>(db()).Count().value_or(-1), 1);
  const Item got = Get("x");
  EXPECT_EQ(got.DeviceID, "d2");
  EXPECT_EQ(got.Name, "second");
  EXPECT_EQ(got.Count, 0);
  EXPECT_FALSE(got.Enabled);
  EXPECT_TRUE(got.Tags.empty());
  EXPECT_TRUE(got.SeenAt.IsZero());
  EXPECT_EQ(got.CreatedAt, At(5'000'000));
  // Not strictly greater: both writes may fall into the same microsecond.
  EXPECT_GE(got.UpdatedAt, stored_first.UpdatedAt);
}

// The second item shares the id and, through NewItem, also the Secret. The collision is reported
// as success with 0 rows written, where Insert would fail with the duplicate-key error.
TEST_F(OrmDb, InsertUnlessStoredLeavesATakenKeyAlone) {
  Item first = NewItem("x");
  first.Name = "first";
  auto inserted = InsertUnlessStored(db(), first);
  ASSERT_TRUE(inserted) << inserted.error().text();
  EXPECT_EQ(*inserted, 1);

  Item second = NewItem("x", "d2");
  second.Name = "second";
  auto again = InsertUnlessStored(db(), second);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, 0);

  EXPECT_EQ(Query<Item>(db()).Count().value_or(-1), 1);
  const Item got = Get("x");
  EXPECT_EQ(got.Name, "first");
  EXPECT_EQ(got.DeviceID, first.DeviceID);
}

TEST_F(OrmDb, DatabaseAssignedValuesAreWrittenBack) {
  Counter a, b;
  a.Name = "a", b.Name = "b";
  ASSERT_TRUE(Insert(db(), a));
  ASSERT_TRUE(Upsert(db(), b));  // a zero id inserts
  EXPECT_GT(a.ID, 0);
  EXPECT_GT(b.ID, a.ID);
  // Insert leaves a zero value with a default to the database; Upsert writes it as it is.
  EXPECT_TRUE(a.Enabled);
  // The column's default is true, yet the caller's false is stored, because Upsert names the
  // column even for a zero value.
  EXPECT_FALSE(b.Enabled);
  b.Name = "b2";
  // The id is no longer zero, so the same call now replaces the row instead of adding one; the
  // table still has two rows below.
  ASSERT_TRUE(Upsert(db(), b));
  std::vector<Counter> rows;
  ASSERT_TRUE(Query<Counter>(db()).OrderBy("id").Find(rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].ID, a.ID);
  EXPECT_TRUE(rows[0].Enabled);
  EXPECT_EQ(rows[1].ID, b.ID);
  EXPECT_EQ(rows[1].Name, "b2");
  EXPECT_FALSE(rows[1].Enabled);
}

TEST_F(OrmDb, DeleteReturningGivesTheDeletedRows) {
  for (auto [id, dev] : {std::pair{"a", "d1"}, {"b", "d1"}, {"c", "d2"}}) {
    Item it = NewItem(id, dev);
    ASSERT_TRUE(Insert(db(), it));
  }
  std::vector<Item> gone;
  ASSERT_TRUE(Query<Item>(db()).Where("\"device_id\" = ?", "d1").DeleteReturning(gone));
  std::vector<std::string> ids;
  for (const auto& it : gone) ids.push_back(it.ID + ":" + it.Secret);
  // The order in which deleted rows come back is not part of the contract, so they are sorted
  // before the comparison.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"a:secret-of-a", "b:secret-of-b"}));
  EXPECT_EQ(Query<Item>(db()).Count().value_or(-1), 1);

  // The vector still holds the two rows of the first call. That it ends up empty shows the output
  // is cleared even when no row matches.
  ASSERT_TRUE(Query<Item>(db()).Where("\"device_id\" = ?", "d1").DeleteReturning(gone));
  EXPECT_TRUE(gone.empty());
  EXPECT_EQ(Query<Item>(db()).Where("\"id\" = ?", "c").Delete().value_or(-1), 1);
}

TEST_F(OrmDb, CountThenPageInOrder) {
  for (int i = 0; i < 25; ++i) {
    Item it = NewItem(fmt::format("i{:02}", i), i % 5 == 0 ? "other" : "d1");
    // Steps of one millisecond give each row its own created_at, so the descending order is fully
    // determined by i.
    it.CreatedAt = At(1'700'000'000'000'000 + i * 1000);
    ASSERT_TRUE(Insert(db(), it));
  }
  // The query object is used twice: counting leaves its condition in place for the page read
  // below. Of 25 rows, five have i divisible by 5 and belong to "other", which leaves 20.
  auto q = Query<Item>(db()).Where("\"device_id\" = ?", "d1");
  ASSERT_EQ(q.Count().value_or(-1), 20);
  std::vector<Item> page;
  // The offset skips the first page, which is i24, i23, i22, i21, i19, i18; the next six rows
  // start at i17.
  ASSERT_TRUE(q.OrderBy("created_at", Order::kDesc).Limit(6).Offset(6).Find(page));
  std::vector<std::string> ids;
  for (const auto& it : page) ids.push_back(it.ID);
  // Newest first, without the "other" rows 0, 5, 10, 15, 20; second page of six.
  EXPECT_EQ(ids, (std::vector<std::string>{"i17", "i16", "i14", "i13", "i12", "i11"}));

  // An offset without a limit is a case of its own, since SQLite's grammar accepts OFFSET only
  // after LIMIT. Position 30 lies past the 25 rows, so the earlier page must be emptied.
  ASSERT_TRUE(Query<Item>(db()).Offset(30).Find(page));
  EXPECT_TRUE(page.empty());

  // Count and page in one call; no rows leaves the page as it was, without reading.
  auto counted = Query<Item>(db())
                     .Where("\"device_id\" = ?", "d1")
                     .OrderBy("created_at", Order::kDesc)
                     .CountAndFind(page, 6, 6);
  ASSERT_EQ(counted.value_or(-1), 20);
  ASSERT_EQ(page.size(), 6u);
  EXPECT_EQ(page.front().ID, "i17");
  auto none = Query<Item>(db()).Where("\"device_id\" = ?", "none").CountAndFind(page, 6, 0);
  EXPECT_EQ(none.value_or(-1), 0);
  EXPECT_EQ(page.size(), 6u);

  // A sort key that is not a column (as from a request) fails instead of reaching the SQL.
  auto bad = Query<Item>(db()).OrderBy("created_at; DROP TABLE items").Find(page);
  ASSERT_FALSE(bad);
  // The full count shows that the table survived the text in the sort key.
  EXPECT_EQ(Query<Item>(db()).Count().value_or(-1), 25);
}

TEST_F(OrmDb, WhereInAndPluck) {
  // The list travels as one bound value: texts that its encoding must keep whole match too.
  const std::string odd = "q\"u,o\\te\t北";
  for (const std::string& id : {std::string("a"), std::string("b"), std::string("c"), odd}) {
    Item it = NewItem(id);
    ASSERT_TRUE(Insert(db(), it));
  }
  // The list is unordered and names ids that are not stored: "zz", and "q", which is the part of
  // the odd text before its quote. Neither may add a row, and "b", which is stored but not listed,
  // must stay out.
  auto ids = Query<Item>(db())
                 .WhereIn("id", std::vector<std::string>{"c", "a", "zz", odd, "q"})
                 .OrderBy("id")
                 .Pluck<std::string>("id");
  ASSERT_TRUE(ids) << ids.error().text();
  EXPECT_EQ(*ids, (std::vector<std::string>{"a", "c", odd}));
  // An empty list matches no row; it must neither drop the condition and match the whole table nor
  // produce invalid SQL.
  auto none = Query<Item>(db()).WhereIn("id", std::vector<std::string>{}).Count();
  EXPECT_EQ(none.value_or(-1), 0);
  // Two placeholders with one value must come back as an error rather than run with an unbound
  // parameter.
  auto wrong_count = Query<Item>(db()).Where("\"id\" = ? OR \"id\" = ?", "a").Count();
  EXPECT_FALSE(wrong_count);
}

TEST_F(OrmDb, LockedReadModifyWriteInATransactionLosesNoUpdate) {
  Item it = NewItem("ctr");
  ASSERT_TRUE(Insert(db(), it));
  constexpr int kThreads = 4, kRounds = 25;
  // Failures are counted across the threads and checked once after the join.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        // Every statement inside goes through tx. On SQLite the transaction holds the only writing
        // connection, so a call through db() here would wait for it forever.
        auto st = db().Transaction([](Tx& tx) -> Status {
          Item row;
          // The row lock makes read and write one step on PostgreSQL: without it two threads could
          // both read 5 and both store 6, losing one update. On SQLite the transactions already
          // run one after the other.
          if (auto st = Query<Item>(tx).Where("\"id\" = ?", "ctr").ForUpdate().First(row); !st) {
            return st;
          }
          ++row.Count;
          return Upsert(tx, row);
        });
        if (!st) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // 4 threads times 25 rounds: exactly 100 if no increment was lost.
  EXPECT_EQ(Get("ctr").Count, kThreads * kRounds);

  // A failing transaction leaves nothing behind.
  auto st = db().Transaction([](Tx& tx) -> Status {
    Item row = NewItem("ghost");
    if (auto st = Insert(tx, row); !st) return st;
    // The insert itself succeeded; returning an error is what makes Transaction roll it back and
    // hand this same error to the caller.
    return Errorf("changed my mind");
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "changed my mind");
  EXPECT_EQ(Query<Item>(db()).Where("\"id\" = ?", "ghost").Count().value_or(-1), 0);
}

// Two versions of one table: the second adds columns and an index.
struct EvolvingV1 : ModelWithStrID {
  static constexpr std::string_view kTable = "evolving";
#define V1_FIELDS(F, E) F(std::string, Name)
  MORVANE_FIELDS_BASE(EvolvingV1, ModelWithStrID, V1_FIELDS)
#undef V1_FIELDS
};
// Shares the table name with EvolvingV1, so migrating it meets an existing table. The added
// columns are NOT NULL and therefore need defaults: without one, neither database could add them
// to a table that already has rows.
struct EvolvingV2 : ModelWithStrID {
  static constexpr std::string_view kTable = "evolving";
#define V2_FIELDS(F, E)                                                        \
  F(std::string, Name)                                                         \
  F(std::string, Desc, .NotNull().Default("'none'").Index("idx_{table}_desc")) \
  F(int64_t, Level, .NotNull().Default("7"))                                   \
  F(std::vector<std::string>, Tags, .NotNull().Default("'{}'").Comment("标签"))
  MORVANE_FIELDS_BASE(EvolvingV2, ModelWithStrID, V2_FIELDS)
#undef V2_FIELDS
};

TEST_F(OrmDb, MigrationAddsMissingColumnsAndIndexesToAnExistingTable) {
  ASSERT_TRUE(AutoMigrate<EvolvingV1>(db()));
  EvolvingV1 old;
  old.ID = "old";
  old.Name = "kept";
  ASSERT_TRUE(Insert(db(), old));

  for (int run = 0; run < 2; ++run) {  // upgrading twice changes nothing the second time
    auto st = AutoMigrate<EvolvingV2>(db());
    ASSERT_TRUE(st) << st.error().text();
  }
  EvolvingV2 got;
  ASSERT_TRUE(Query<EvolvingV2>(db()).Where("\"id\" = ?", "old").First(got));
  EXPECT_EQ(got.Name, "kept");
  // The old row was written before these columns existed, so it shows their defaults.
  EXPECT_EQ(got.Desc, "none");
  EXPECT_EQ(got.Level, 7);
  EXPECT_TRUE(got.Tags.empty());
  EvolvingV2 fresh;
  fresh.ID = "new";
  fresh.Desc = "d";
  fresh.Tags = {"t"};
  ASSERT_TRUE(Insert(db(), fresh));
  // Only the old row holds the default text; the fresh one stored "d".
  EXPECT_EQ(Query<EvolvingV2>(db()).Where("\"desc\" = ?", "none").Count().value_or(-1), 1);

  // The catalog of indexes differs between the databases, so the query is chosen by dialect and
  // run as a raw statement. The expected name is the pattern idx_{table}_desc with the table
  // filled in.
  const std::string sql =
      t_->dialect() == Dialect::kSqlite
          ? "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = :p1"
          : "SELECT COUNT(*) FROM pg_indexes WHERE indexname = :p1";
  int64_t indexes = 0;
  // Describes the output columns in order: one integer, read from row[0].i below.
  const ColumnKind kinds[] = {ColumnKind::kInt};
  auto st = db().Run(Statement{sql, {ColumnValue::Text("idx_evolving_desc")}, {}, false}, kinds,
                     [&](std::span<const ColumnValue> row) {
                       indexes = row[0].i;
                       return Status{};
                     });
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(indexes, 1);

  if (t_->dialect() == Dialect::kPostgres) {  // SQLite has no column comments
    std::string comment;
    const ColumnKind text[] = {ColumnKind::kText};
    auto read =
        db().Run(Statement{"SELECT col_description('evolving'::regclass, ordinal_position) FROM "
                           "information_schema.columns WHERE table_name = 'evolving' AND "
                           "column_name = 'tags'",
                           {},
                           {},
                           true},
                 text, [&](std::span<const ColumnValue> row) {
                   comment = row[0].s;
                   return Status{};
                 });
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(comment, "标签");
  }
}

TEST_F(OrmDb, TimesRoundTripSortAndFilterAndNullReadsAsZero) {
  // Instants chosen so that a text form without fixed width or zone would sort wrongly.
  const Time t[] = {At(946'684'799'999'999), At(946'684'800'000'000), At(946'684'800'000'001),
                    At(1'800'000'000'123'456)};
  const char* ids[] = {"t2", "t0", "t3", "t1"};
  // Pairs the shuffled ids with their instants: "t2" gets t[2], "t0" gets t[0], and so on.
  // Inserting out of order keeps insertion order from passing for a sort by time.
  const int order[] = {2, 0, 3, 1};
  for (int i = 0; i < 4; ++i) {
    Item it = NewItem(ids[i]);
    it.SeenAt = t[order[i]];
    ASSERT_TRUE(Insert(db(), it));
  }
  // SeenAt stays zero, which is stored as NULL and read back as zero.
  Item never = NewItem("never");
  ASSERT_TRUE(Insert(db(), never));

  EXPECT_EQ(Query<Item>(db()).Where("\"seen_at\" IS NULL").Count().value_or(-1), 1);
  EXPECT_TRUE(Get("never").SeenAt.IsZero());
  EXPECT_EQ(Get("t3").SeenAt, t[3]);

  auto sorted = Query<Item>(db())
                    .Where("\"seen_at\" IS NOT NULL")
                    .OrderBy("seen_at")
                    .Pluck<std::string>("id");
  ASSERT_TRUE(sorted);
  EXPECT_EQ(*sorted, (std::vector<std::string>{"t0", "t1", "t2", "t3"}));
  // Both ends are included, so t1 and t2 match while their neighbours do not; the NULL row fails
  // the comparison and is left out.
  auto in_range = Query<Item>(db()).Where("\"seen_at\" BETWEEN ? AND ?", t[1], t[2]).Count();
  EXPECT_EQ(in_range.value_or(-1), 2);

  // Sub-microsecond parts are cut off by both databases.
  Item fine = NewItem("fine");
  // 999 ns is just short of the next microsecond: rounding would give t[1], so reading t[0] proves
  // the part is cut off.
  fine.SeenAt = Time(t[0].time_point() + std::chrono::nanoseconds(999));
  ASSERT_TRUE(Insert(db(), fine));
  EXPECT_EQ(Get("fine").SeenAt, t[0]);
}

TEST_F(OrmDb, TextListsAndLikePatternsKeepSpecialCharacters) {
  // Texts that a list encoding can confuse with its own syntax: separators, quotes, escapes and
  // braces, an empty element, and the word NULL, which must stay text.
  const std::vector<std::string> tags = {"a,b",  "q\"uote", "back\\slash", "",
                                         "NULL", "sp ace",  "{brace}",     "中文"};
  const char* names[] = {"50%off", "50xoff", "a_b", "axb", "back\\slash"};
  for (int i = 0; i < 5; ++i) {
    Item it = NewItem("n" + std::to_string(i));
    it.Name = names[i];
    it.Tags = tags;
    ASSERT_TRUE(Insert(db(), it));
  }
  EXPECT_EQ(Get("n0").Tags, tags);

  // The expected counts tell literal matching from wildcards. Unescaped, "50%" would also find
  // "50xoff", and "a_b" would also find "axb", giving 2 each instead of 1. The empty needle
  // matches all five names.
  const struct {
    const char* needle;
    int64_t want;
  } cases[] = {{"50%", 1}, {"a_b", 1}, {"\\", 1}, {"off", 2}, {"", 5}};
  for (const auto& c : cases) {
    // The ESCAPE clause is needed because SQLite's LIKE has no escape character unless one is
    // named.
    auto n = Query<Item>(db()).Where("\"name\" LIKE ? ESCAPE '\\'", LikeContains(c.needle)).Count();
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(*n, c.want) << c.needle;
  }
}

TEST_F(OrmDb, FirstOrCreateDecidesByPrimaryKeyOnly) {
  Engine engine(t_->shared());
  Item it = NewItem("k");
  it.Name = "original";
  auto created = engine.FirstOrCreate(it);
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_TRUE(*created);

  Item again = NewItem("k");
  again.Name = "changed";
  // With its own Secret this item could be inserted but for the id, so the key alone decides the
  // outcome.
  again.Secret = "another";
  created = engine.FirstOrCreate(again);
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_FALSE(*created);
  EXPECT_EQ(again.Name, "original");  // read back from the row
  EXPECT_EQ(Get("k").Name, "original");

  Item other = NewItem("k2");
  ASSERT_TRUE(engine.InsertOne(other));
  // Unlike FirstOrCreate, a plain insert reports the taken key as an error.
  EXPECT_FALSE(engine.InsertOne(other));
}

TEST_F(OrmDb, UpdateColumnsSetsOnlyNamedColumnsAndUpdatedAt) {
  Item it = NewItem("u");
  it.Name = "before";
  it.Count = 3;
  it.UpdatedAt = At(1'000'000);
  ASSERT_TRUE(Insert(db(), it));

  // Only the values of the named columns are taken from this record. Its id is not used: the
  // separate key argument "u" picks the row.
  Item change = NewItem("ignored-id");
  change.Name = "after";
  change.Count = 99;
  // "register_at" is not a column of Item and is skipped without an error. Count is not named, so
  // the stored 3 survives the 99 held in the change.
  auto n = UpdateColumns(db(), change, std::string("u"), {"name", "register_at"});
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 1);
  const Item got = Get("u");
  EXPECT_EQ(got.Name, "after");
  EXPECT_EQ(got.Count, 3);
  EXPECT_GT(got.UpdatedAt, At(1'000'000));
  // No row with that key is a success with 0 rows changed, not a not-found error.
  EXPECT_EQ(UpdateColumns(db(), change, std::string("missing"), {"name"}).value_or(-1), 0);

  // A list built at run time; a name given twice is set once (PostgreSQL refuses a column
  // assigned twice).
  const std::vector<std::string> names = {"count", "no_such_column", "count"};
  n = UpdateColumns(db(), change, std::string("u"), names);
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(Get("u").Count, 99);
  EXPECT_EQ(Get("u").Name, "after");
}

TEST_F(OrmDb, SoftDeletedRowsAreHiddenButKept) {
  Note a, b;
  a.Text = "a", b.Text = "b";
  ASSERT_TRUE(Insert(db(), a));
  ASSERT_TRUE(Insert(db(), b));
  // Reports one row although the row stays in the table with its DeletedAt set.
  EXPECT_EQ(Query<Note>(db()).Where("\"id\" = ?", a.ID).Delete().value_or(-1), 1);
  EXPECT_EQ(Query<Note>(db()).Count().value_or(-1), 1);
  std::vector<Note> all;
  // Unscoped lifts the filter on deleted rows, so both come back, in id order.
  ASSERT_TRUE(Query<Note>(db()).Unscoped().OrderBy("id").Find(all));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_FALSE(all[0].DeletedAt.IsZero());
  EXPECT_TRUE(all[1].DeletedAt.IsZero());
}

// A second handle on the test database traces into a capture of its own (few enough lines
// that the logger's sampling of repeated messages keeps them all).
std::shared_ptr<DB> OpenTraced(const testing::TestDatabase& t, bool debug, Capture& capture) {
  // Starts from the fixture's own options, so the second handle opens the same database and finds
  // the migrated tables.
  Options options = t.options();
  options.debug = debug;
  auto db = DB::Open(options, Logger(capture.Logger()));
  EXPECT_TRUE(db) << db.error().text();
  // A failed open gives null, which callers must check before they use the handle.
  return db ? *db : nullptr;
}

TEST_F(OrmDb, TracesShowPlaceholdersNeverBoundValues) {
  // Declared before the handle, and so destroyed after it, because the handle's logger writes into
  // this object.
  Capture debug_log;
  auto traced = OpenTraced(*t_, true, debug_log);
  ASSERT_TRUE(traced);
  Item it = NewItem("p");
  it.Secret = "pw-Very-Secret-1";
  ASSERT_TRUE(Insert(*traced, it));
  ASSERT_FALSE(Insert(*traced, it));  // the duplicate's error text must not carry the values
  std::string all;
  for (const auto& line : debug_log.lines) all += line;
  EXPECT_EQ(all.find("pw-Very-Secret-1"), std::string::npos) << all;
  // The statement sits inside a quoted string of the log line, so its own quotes appear with
  // backslashes.
  EXPECT_NE(all.find("INSERT INTO \\\"items\\\""), std::string::npos) << all;
  EXPECT_NE(all.find(":p1"), std::string::npos);
  // The source location is a default argument evaluated at the call, so the trace names this file
  // and not the layer's own.
  EXPECT_NE(all.find("db_test.cpp:"), std::string::npos);
  EXPECT_NE(all.find("\"msg\":\"orm\""), std::string::npos);

  Capture quiet_log;
  auto quiet = OpenTraced(*t_, false, quiet_log);
  ASSERT_TRUE(quiet);
  Item x = NewItem("q");
  ASSERT_TRUE(Insert(*quiet, x));
  EXPECT_TRUE(quiet_log.lines.empty());  // successful statements are not traced
  Item missing;
  ASSERT_FALSE(Query<Item>(*quiet).Where("\"id\" = ?", "none").First(missing));
  // Exactly one line: opening and the successful insert left none, while the failed read is traced
  // even with debug off.
  ASSERT_EQ(quiet_log.lines.size(), 1u);
  EXPECT_NE(quiet_log.lines[0].find("record not found"), std::string::npos);
  EXPECT_NE(quiet_log.lines[0].find("\"level\":\"warn\""), std::string::npos);
}

}  // namespace
}  // namespace morvane::orm
