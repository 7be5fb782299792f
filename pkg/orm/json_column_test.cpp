// Records stored whole as JSON text, on the database the test run selects.
#include "pkg/orm/json_column.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "pkg/logger/logger.h"
#include "pkg/orm/query.h"
#include "pkg/orm/schema.h"
#include "pkg/orm/testdb.h"
#include "pkg/orm/write.h"

namespace morvane::orm {
namespace {

// The part stored whole as one JSON column. A string, an integer and a list let the tests plant a
// mismatch of each sort: Kind for numbers held as text, Tags for a value of the wrong shape.
struct Inner {
#define INNER_FIELDS(F, E) \
  F(std::string, Name)     \
  F(int64_t, Kind)         \
  F(std::vector<std::string>, Tags)
  MORVANE_FIELDS(Inner, INNER_FIELDS)
#undef INNER_FIELDS
};

// Ext goes through the conversion for described records and Extra through the one for json::Any,
// so one row exercises both specializations.
struct Holder : ModelWithStrID {
  static constexpr std::string_view kTable = "holders";
#define HOLDER_FIELDS(F, E)       \
  F(Inner, Ext, .Default("'{}'")) \
  F(json::Any, Extra)
  MORVANE_FIELDS_BASE(Holder, ModelWithStrID, HOLDER_FIELDS)
#undef HOLDER_FIELDS
};

// Gives each test a database with the holders table migrated. Get reads through the record
// conversions, while Exec sends raw SQL past the encoder, which is how tests plant JSON that
// encoding a Holder would not produce.
class OrmJsonColumnDb : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = testing::TestDatabase::Create();
    ASSERT_TRUE(t) << t.error().text();
    t_ = std::move(*t);
    ASSERT_TRUE(AutoMigrate<Holder>(t_->db()));
  }
  // Hands on the error of First, so a row whose JSON does not decode comes back as a failure, not
  // as an empty Holder.
  Result<Holder> Get(const std::string& id) {
    Holder h;
    auto st = Query<Holder>(t_->db()).Where("\"id\" = ?", id).First(h);
    if (!st) return Unexpected(st.error());
    return h;
  }
  Status Exec(std::string sql) {
    auto n = t_->db().Run(Statement{std::move(sql), {}, {}, false}, {}, nullptr);
    if (!n) return Unexpected(n.error());
    return {};
  }
  std::unique_ptr<testing::TestDatabase> t_;
};

TEST_F(OrmJsonColumnDb, RecordAndPassThroughValueRoundTrip) {
  Holder h;
  h.ID = "h1";
  h.Ext.Name = "名字 \"quoted\"";
  h.Ext.Kind = 7;
  h.Ext.Tags = {"a", "b"};
  // The keys are out of alphabetical order on purpose of the check at the end: jsonb does not keep
  // the order of keys, so equal encodings also require that the stored order makes no difference.
  ASSERT_TRUE(json::Decode(R"({"z":1,"a":[true,null,"x"]})", h.Extra));
  ASSERT_TRUE(Upsert(t_->db(), h));
  auto got = Get("h1");
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->Ext.Name, h.Ext.Name);
  EXPECT_EQ(got->Ext.Kind, 7);
  EXPECT_EQ(got->Ext.Tags, h.Ext.Tags);
  EXPECT_EQ(json::Encode(got->Extra), json::Encode(h.Extra));
}

// A NUL is dropped from every stored text, bound or inside JSON, alike on both databases
// (PostgreSQL would refuse the row); an escaped backslash before "u0000" is text and stays.
TEST_F(OrmJsonColumnDb, TextIsStoredWithoutNulOnEveryDatabase) {
  Holder h;
  // The explicit length carries the bytes after the NUL into the string; without it the literal
  // would end at "n". Stored without its NUL the ID is "nul", the key read back below.
  h.ID = std::string("n\0ul", 4);
  h.Ext.Name = std::string("a\0b", 3);
  // The second tag is six plain characters, a backslash and then u0000. Its JSON form doubles the
  // backslash, so removing NUL escapes must tell the two forms apart.
  h.Ext.Tags = {std::string("t\0", 2), "\\u0000"};
  ASSERT_TRUE(json::Decode(R"({"k":"a\u0000b","kept":"\\u0000"})", h.Extra));
  ASSERT_TRUE(Upsert(t_->db(), h));
  auto got = Get("nul");
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->Ext.Name, "ab");
  EXPECT_EQ(got->Ext.Tags, (std::vector<std::string>{"t", "\\u0000"}));
  json::Any want;
  ASSERT_TRUE(json::Decode(R"({"k":"ab","kept":"\\u0000"})", want));
  EXPECT_EQ(json::Encode(got->Extra), json::Encode(want));
}

TEST_F(OrmJsonColumnDb, NullReadsEmptyAndForeignTextFailsTheRead) {
  // Both JSON columns are set to NULL explicitly; leaving ext out would store its default '{}'
  // instead and not reach the NULL path.
  ASSERT_TRUE(
      Exec("INSERT INTO holders (id, created_at, updated_at, ext, extra) "
           "VALUES ('n', CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, NULL, NULL)"));
  auto empty = Get("n");
  ASSERT_TRUE(empty) << empty.error().text();
  EXPECT_EQ(empty->Ext.Name, "");
  EXPECT_TRUE(empty->Ext.Tags.empty());

  // JSON that does not fit the record cannot be read back.
  ASSERT_TRUE(
      Exec("INSERT INTO holders (id, created_at, updated_at, ext) "
           "VALUES ('b', CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, '{\"Kind\":\"seven\"}')"));
  // The lenient reading does not help here: it takes numbers held as text, and "seven" is no
  // number.
  EXPECT_FALSE(Get("b"));
}

// Collects what the process's default logger writes while it lives.
class LogCapture {
 public:
  // saved_ takes the current default before the body replaces it. The new sink holds a pointer to
  // this object, so the destructor restores the old logger while mu_ and lines_ still exist.
  LogCapture() : saved_(logger::Default()) {
    logger::SetDefault(logger::Logger({[this](std::string_view line) {
                                        std::lock_guard lock(mu_);
                                        lines_.emplace_back(line);
                                      }},
                                      {}));
  }
  ~LogCapture() { logger::SetDefault(saved_); }
  // The lines holding every one of `parts`.
  size_t Count(std::initializer_list<std::string_view> parts) {
    std::lock_guard lock(mu_);
    // Parts are matched as substrings, so neither their order in the line nor the text between
    // them matters.
    return std::count_if(lines_.begin(), lines_.end(), [&](const std::string& line) {
      return std::all_of(parts.begin(), parts.end(),
                         [&](std::string_view p) { return line.find(p) != std::string::npos; });
    });
  }

 private:
  const logger::Logger saved_;
  std::mutex mu_;
  std::vector<std::string> lines_;  // GUARDED_BY(mu_)
};

// Rows a and e decode strictly, b only leniently (Kind "80" becomes 80), and c and d not at all.
// ReportOddRow remembers rows for the life of the process, so these IDs must not be reported by an
// earlier test, or the counts at the end would be 0.
TEST_F(OrmJsonColumnDb, ListsLeaveOutRowsThatDoNotReadAndReadNumbersHeldAsText) {
  LogCapture log;
  ASSERT_TRUE(
      Exec("INSERT INTO holders (id, created_at, updated_at, ext) VALUES "
           "('odd-a', CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, '{\"Name\":\"a\",\"Kind\":3}'), "
           "('odd-b', CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, '{\"Name\":\"b\",\"Kind\":\"80\"}'), "
           "('odd-c', CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, '{\"Kind\":\"seven\"}'), "
           "('odd-d', CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, '{\"Tags\":{\"x\":1}}'), "
           "('odd-e', CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, '{\"Name\":\"e\"}')"));
  // The second round reads the same rows again, so a report that was not deduplicated would show
  // as a count of 2 below.
  for (int round = 0; round < 2; ++round) {
    std::vector<Holder> rows;
    auto total = Query<Holder>(t_->db()).OrderBy("id").CountAndFind(rows, 10, 0);
    ASSERT_TRUE(total) << total.error().text();
    // The total counts stored rows whether or not they decode, so it stays 5 while the list holds
    // 3.
    EXPECT_EQ(*total, 5);
    ASSERT_EQ(rows.size(), 3u) << round;
    EXPECT_EQ(rows[0].ID, "odd-a");
    EXPECT_EQ(rows[1].ID, "odd-b");
    EXPECT_EQ(rows[1].Ext.Kind, 80);
    EXPECT_EQ(rows[1].Ext.Name, "b");
    EXPECT_EQ(rows[2].ID, "odd-e");
  }
  // Read by its ID, the row read leniently is the same; the one that does not read fails.
  auto b = Get("odd-b");
  ASSERT_TRUE(b) << b.error().text();
  EXPECT_EQ(b->Ext.Kind, 80);
  EXPECT_FALSE(Get("odd-c"));
  // Each odd row is named once, however often it was read.
  EXPECT_EQ(log.Count({"stored row left out", "\"holders\"", "\"odd-c\""}), 1u);
  EXPECT_EQ(log.Count({"stored row left out", "\"odd-d\"", "Tags"}), 1u);
  EXPECT_EQ(log.Count({"stored row read leniently", "\"odd-b\"", "Kind"}), 1u);
  // Rows that read strictly must leave no line at all.
  EXPECT_EQ(log.Count({"odd-a"}) + log.Count({"odd-e"}), 0u);
}

}  // namespace
}  // namespace morvane::orm
