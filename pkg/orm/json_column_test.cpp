// Records stored whole as JSON text, on the database the test run selects.
#include "pkg/orm/json_column.h"

#include <gtest/gtest.h>

#include "pkg/orm/query.h"
#include "pkg/orm/schema.h"
#include "pkg/orm/testdb.h"
#include "pkg/orm/write.h"

namespace morvane::orm {
namespace {

struct Inner {
#define INNER_FIELDS(F, E) \
  F(std::string, Name)     \
  F(int64_t, Kind)         \
  F(std::vector<std::string>, Tags)
  MORVANE_FIELDS(Inner, INNER_FIELDS)
#undef INNER_FIELDS
};

struct Holder : ModelWithStrID {
  static constexpr std::string_view kTable = "holders";
#define HOLDER_FIELDS(F, E)       \
  F(Inner, Ext, .Default("'{}'")) \
  F(json::Any, Extra)
  MORVANE_FIELDS_BASE(Holder, ModelWithStrID, HOLDER_FIELDS)
#undef HOLDER_FIELDS
};

class OrmJsonColumnDb : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = testing::TestDatabase::Create();
    ASSERT_TRUE(t) << t.error().text();
    t_ = std::move(*t);
    ASSERT_TRUE(AutoMigrate<Holder>(t_->db()));
  }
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
  h.ID = std::string("n\0ul", 4);
  h.Ext.Name = std::string("a\0b", 3);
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
  EXPECT_FALSE(Get("b"));
}

}  // namespace
}  // namespace morvane::orm
