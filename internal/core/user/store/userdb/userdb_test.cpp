// The account and captcha store against a real database (SQLite, or PostgreSQL under
// MORVANE_TEST_DB=postgres).
#include "internal/core/user/store/userdb/userdb.h"

#include <gtest/gtest.h>

#include <vector>

#include "pkg/orm/query.h"
#include "pkg/orm/testdb.h"
#include "pkg/orm/write.h"

namespace morvane::userdb {
namespace {

using user::User;
using user::Vcode;

// The fixture is built anew for each test, and SetUp asks for a database and creates the tables
// through the store's own AutoMigrate. Rows are prepared and read back with direct queries, so the
// store's results are checked against something other than itself.
class UserStoreDb : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = orm::testing::TestDatabase::Create();
    ASSERT_TRUE(t) << t.error().text();
    t_ = std::move(*t);
    store_ = std::make_shared<DB>(t_->shared());
    ASSERT_TRUE(store_->AutoMigrate(true));
  }

  // With ID 0 the database picks the ID, and the insert writes it back into `u`. A test that needs
  // a certain ID passes it.
  int64_t AddUser(std::string username, int64_t id = 0) {
    User u;
    u.ID = id;
    u.Username = std::move(username);
    auto st = orm::Insert(t_->db(), u);
    EXPECT_TRUE(st) << (st ? "" : st.error().text());
    return u.ID;
  }

  // Unscoped lets a test read back softly deleted rows too.
  User Read(int64_t id) {
    User u;
    auto st = orm::Query<User>(t_->db()).Unscoped().Where("\"id\" = ?", id).First(u);
    EXPECT_TRUE(st) << (st ? "" : st.error().text());
    return u;
  }

  std::unique_ptr<orm::testing::TestDatabase> t_;
  // Declared after `t_`, so it is destroyed first and lets go of the database handle before the
  // test database is torn down.
  std::shared_ptr<DB> store_;
};

TEST_F(UserStoreDb, UpdateUserWritesOnlyTheNamedColumns) {
  const int64_t uid = AddUser("ann");
  // The empty column list has to be refused even though the user exists and the callback does
  // nothing.
  auto none = store_->UpdateUser(uid, [](User&) {}, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "未选择要更新的字段");
  ASSERT_TRUE(store_->UpdateUser(uid,
                                 [](User& u) {
                                   u.Remark = "changed";
                                   // Set in the callback but not named in the columns, so the
                                   // stored phone has to stay empty.
                                   u.Phone = "not written";
                                 },
                                 {"remark"}));
  EXPECT_EQ(Read(uid).Remark, "changed");
  EXPECT_EQ(Read(uid).Phone, "");
  auto missing = store_->UpdateUser(uid + 100, [](User&) {}, {"remark"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(orm::IsErrRecordNotFound(missing.error()));
}

TEST_F(UserStoreDb, ReadsSkipDeletedRowsButFirstOrCreateKeepsThem) {
  // The higher ID goes in first: a lookup that followed insertion order would return 5, so getting
  // 3 below proves the ordering by ID.
  AddUser("bob", 5);
  AddUser("bob", 3);
  AddUser("gone", 9);
  // This delete is soft: the row stays in the table with DeletedAt set, which the FirstOrCreate
  // check below relies on.
  ASSERT_TRUE(orm::Query<User>(t_->db()).Where("\"id\" = ?", 9).Delete());

  User first;
  ASSERT_TRUE(store_->GetUserByUsername(first, "bob"));
  EXPECT_EQ(first.ID, 3);
  EXPECT_EQ(store_->VerifyUsername("bob"), 2);
  EXPECT_EQ(store_->VerifyUsername("gone"), 0);
  User deleted;
  EXPECT_TRUE(orm::IsErrRecordNotFound(store_->GetUserByUsername(deleted, "gone").error()));

  User again;
  again.ID = 9;
  again.Username = "new";
  auto created = store_->FirstOrCreate(again);
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_FALSE(*created);
  // The stored name has replaced "new", which shows that the deleted row was read into `again` and
  // not overwritten by it.
  EXPECT_EQ(again.Username, "gone");
  EXPECT_FALSE(again.DeletedAt.IsZero());

  User fresh;
  fresh.ID = 11;
  fresh.Username = "fresh";
  EXPECT_EQ(store_->FirstOrCreate(fresh), true);
  EXPECT_EQ(Read(11).Username, "fresh");
}

TEST_F(UserStoreDb, CaptchaIsMarkedUsedOnce) {
  Vcode v;
  v.Question = "1+2=?";
  v.Answer = "3";
  // The starting key differs from both names, so reading "ann" at the end shows that the first
  // call replaced it and the refused "eve" left it alone.
  v.Key = "asked-as";
  ASSERT_TRUE(store_->InsertOne(v));
  ASSERT_GT(v.ID, 0);
  EXPECT_EQ(store_->UpdateVcodeUsed(v.ID, "ann"), true);
  EXPECT_EQ(store_->UpdateVcodeUsed(v.ID, "eve"), false);
  EXPECT_EQ(store_->UpdateVcodeUsed(v.ID + 100, "eve"), false);
  Vcode read;
  ASSERT_TRUE(store_->GetCaptchaByID(read, v.ID));
  EXPECT_FALSE(read.UsedAt.IsZero());
  EXPECT_EQ(read.Key, "ann");
}

TEST_F(UserStoreDb, DelVcodeRemovesCaptchasAtLeastThatOld) {
  const auto now = std::chrono::system_clock::now();
  // The limit used below is 24 hours: one second over is deleted, one minute under is kept. The
  // minute is slack, because DelVcode reads the clock later than `now` here and its cutoff moves
  // on by the time spent inserting. Used and unused captchas appear on both sides, since use must
  // not matter.
  const struct {
    std::chrono::seconds age;
    bool used;
    bool kept;
  } cases[] = {
      {std::chrono::hours(48), false, false},
      {std::chrono::hours(24) + std::chrono::seconds(1), true, false},
      {std::chrono::hours(24) - std::chrono::minutes(1), false, true},
      {std::chrono::seconds(0), true, true},
  };
  std::vector<int64_t> ids;
  for (const auto& c : cases) {
    Vcode v;
    v.Answer = "1";
    // The test depends on the insert keeping a creation time that is already set; otherwise all
    // four rows would count as new.
    v.CreatedAt = timeutil::Time(now - c.age);
    if (c.used) v.UsedAt = timeutil::Time(now);
    ASSERT_TRUE(store_->InsertOne(v));
    ids.push_back(v.ID);
  }
  ASSERT_TRUE(store_->DelVcode(std::chrono::hours(24)));
  for (size_t i = 0; i < ids.size(); ++i) {
    Vcode v;
    // A successful read means the captcha survived; IDs were collected in the order of the cases,
    // so index `i` fits both.
    EXPECT_EQ(static_cast<bool>(store_->GetCaptchaByID(v, ids[i])), cases[i].kept) << i;
  }
}

}  // namespace
}  // namespace morvane::userdb
