// The dictionary rules over the real store, on the database the test run selects (SQLite, or
// PostgreSQL under MORVANE_TEST_DB=postgres), and the seeding's first-or-create.
#include "internal/core/dict/core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/core/dict/store/dictdb/dictdb.h"
#include "pkg/orm/query.h"
#include "pkg/orm/testdb.h"

namespace morvane::dict {
namespace {

// "reason msg" of a failed outcome, or "ok".
template <class T>
std::string Why(const Outcome<T>& got) {
  // Joins reason and message into one string, so a single comparison checks both and a failed one
  // prints them.
  if (got) return "ok";
  return got.error().Reason() + " " + got.error().Message();
}

// Leaves Enabled and Remark at their defaults; tests that need others set them on the result.
DictDataInput Entry(std::string code, std::string label, std::string value, int64_t sort = 0,
                    std::string flag = "") {
  DictDataInput in;
  in.Code = std::move(code);
  in.Label = std::move(label);
  in.Value = std::move(value);
  in.Sort = sort;
  in.Flag = std::move(flag);
  return in;
}

// Gives each test its own database, seeded through the store instead of the Core, because
// AddDictType and AddDictData cannot create defaults.
class DictCoreDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The assertions stop the set-up at the first failure, so later steps do not run on a missing
    // database or table.
    auto t = orm::testing::TestDatabase::Create();
    ASSERT_TRUE(t) << t.error().text();
    t_ = std::move(*t);
    store_ = std::make_shared<dictdb::DB>(t_->shared());
    ASSERT_TRUE(store_->AutoMerge(true));
    core_ = std::make_unique<Core>(store_);
    // A default type with a default entry, and an ordinary type with two entries.
    std::vector<DictType> types = {Type("FunctionType", "功能类型", true),
                                   Type("Attitude", "姿态分布", false)};
    ASSERT_TRUE(store_->CreateOrInitDictType(types));
    // In the two Attitude entries ID suffix and value differ on purpose of the tests below:
    // Attitude_1 holds the value 2. An ID therefore cannot be mistaken for one derived from the
    // stored value.
    std::vector<DictData> datas = {Data("FunctionType_1", "FunctionType", "1", "车辆卡口", true),
                                   Data("Attitude_0", "Attitude", "1", "平视", false),
                                   Data("Attitude_1", "Attitude", "2", "微仰", false)};
    ASSERT_TRUE(store_->CreateOrInitDictData(datas));
  }

  static DictType Type(std::string code, std::string name, bool is_default) {
    DictType t;
    t.ID = t.Code = std::move(code);
    t.Name = std::move(name);
    t.IsDefault = is_default;
    return t;
  }
  static DictData Data(std::string id, std::string code, std::string value, std::string label,
                       bool is_default) {
    DictData d;
    d.ID = std::move(id);
    d.Code = std::move(code);
    // Has to come before the value is moved from on the next line. The value must be a number
    // here, as std::stoll throws on other text.
    d.Sort = std::stoll(value);
    d.Value = std::move(value);
    d.Label = std::move(label);
    d.Enabled = true;
    d.IsDefault = is_default;
    return d;
  }

  // Reads the table directly, past Core and store, so that a test sees every row that is left.
  template <class T>
  std::vector<T> All() {
    std::vector<T> rows;
    EXPECT_TRUE(orm::Query<T>(t_->db()).OrderBy("id").Find(rows));
    return rows;
  }
  // A missing row is reported with EXPECT, since ASSERT cannot be used in a function that returns
  // a value; the caller then gets an empty type.
  DictType StoredType(const std::string& id) {
    DictType t;
    EXPECT_TRUE(store_->GetDictTypeByID(t, id)) << id;
    return t;
  }
  DictData StoredData(const std::string& id) {
    DictData d;
    EXPECT_TRUE(store_->GetDictDataByID(d, id)) << id;
    return d;
  }

  // Declared first and so destroyed last: the Core and the store built on this database go before
  // it.
  std::unique_ptr<orm::testing::TestDatabase> t_;
  std::shared_ptr<dictdb::DB> store_;
  std::unique_ptr<Core> core_;
};

TEST_F(DictCoreDbTest, AddTypeTrimsTheCodeAndRefusesBadOrTakenCodes) {
  // The blanks around both arguments must be gone in the stored row. This add also takes the code
  // "X" that the first case below runs into.
  auto added = core_->AddDictType(" X ", " 新类型 ");
  ASSERT_TRUE(added) << Why(added);
  EXPECT_EQ(StoredType("X").Code, "X");
  EXPECT_EQ(StoredType("X").Name, "新类型");
  EXPECT_FALSE(StoredType("X").IsDefault);

  struct Case {
    std::string code, name, want;
  } cases[] = {
      {"X", "again", "ErrBadRequest 编码已存在"},
      {"   ", "name", "ErrBadRequest 编码不能为空"},
      {"Y", "", "ErrBadRequest 名称不能为空"},
      {"Blank", "   ", "ok"},  // the name is tested before it is trimmed
  };
  // The cases run against one database in order, and the "Blank" case really inserts the row read
  // afterwards.
  for (const auto& c : cases) EXPECT_EQ(Why(core_->AddDictType(c.code, c.name)), c.want) << c.code;
  EXPECT_EQ(StoredType("Blank").Name, "");
  auto dup = core_->AddDictType("X", "again");
  // The clashing code travels in the details, apart from the message that the cases compare.
  EXPECT_EQ(dup.error().Details(), std::vector<std::string>{"code[X]"});
}

// Tries all four changes on the default rows, then reads the rows back to show that the refusals
// wrote nothing.
TEST_F(DictCoreDbTest, DefaultTypesAndEntriesAreProtected) {
  EXPECT_EQ(Why(core_->EditDictType("FunctionType", "x")), "ErrUsedLogic 系统默认参数无法修改");
  EXPECT_EQ(Why(core_->DeleteDictType("FunctionType")), "ErrUsedLogic 系统默认参数无法删除");
  EXPECT_EQ(Why(core_->EditDictData("FunctionType_1", Entry("FunctionType", "x", "1"))),
            "ErrUsedLogic 系统默认参数无法修改");
  EXPECT_EQ(Why(core_->DeleteDictData("FunctionType_1")), "ErrUsedLogic 系统字典不可删除");
  EXPECT_EQ(StoredType("FunctionType").Name, "功能类型");
  EXPECT_EQ(StoredData("FunctionType_1").Label, "车辆卡口");
}

TEST_F(DictCoreDbTest, MissingRowsAndEmptyIDsAreRefused) {
  EXPECT_EQ(Why(core_->EditDictType("", "x")), "ErrBadRequest ID不能为空");
  EXPECT_EQ(Why(core_->EditDictType("Attitude", "")), "ErrBadRequest 名称不能为空");
  EXPECT_EQ(Why(core_->EditDictType("Nope", "x")), "ErrBadRequest 字典不存在");
  EXPECT_EQ(Why(core_->DeleteDictType("Nope")), "ErrBadRequest 字典不存在");
  EXPECT_EQ(Why(core_->EditDictData("", Entry("Attitude", "x", "1"))), "ErrBadRequest ID不能为空");
  // Edit keeps the standard message of ErrNotFound and puts the cause in the details, whereas
  // delete sets its own message; hence the two different texts for the same missing ID.
  EXPECT_EQ(Why(core_->EditDictData("Nope_1", Entry("Attitude", "x", "1"))),
            "ErrNotFound 资源未找到");
  EXPECT_EQ(Why(core_->DeleteDictData("Nope_1")), "ErrNotFound 字典不存在");
}

TEST_F(DictCoreDbTest, RenameSetsOnlyTheName) {
  // Taken before the rename, to show that changing the name does not move the update time.
  const timeutil::Time before = StoredType("Attitude").UpdatedAt;
  ASSERT_TRUE(core_->EditDictType("Attitude", " 新名 "));
  EXPECT_EQ(StoredType("Attitude").Name, " 新名 ");  // taken as given
  EXPECT_EQ(StoredType("Attitude").UpdatedAt, before);
}

TEST_F(DictCoreDbTest, DeleteTypeTakesItsEntriesAndOnlyThem) {
  // Both Attitude entries must go with the type, while the entry of the other type stays.
  ASSERT_TRUE(core_->DeleteDictType("Attitude"));
  std::vector<std::string> left;
  for (const auto& d : All<DictData>()) left.push_back(d.ID);
  EXPECT_EQ(left, std::vector<std::string>{"FunctionType_1"});
  EXPECT_EQ(All<DictType>().size(), 1u);
}

TEST_F(DictCoreDbTest, AddEntryBuildsItsIDFromCodeAndTrimmedValue) {
  // The value arrives with blanks, and the ID must be built from its trimmed form.
  auto added = core_->AddDictData(Entry("Attitude", "右微侧脸", " 7 ", 7, "a"));
  ASSERT_TRUE(added) << Why(added);
  EXPECT_EQ(added->ID, "Attitude_7");
  const DictData stored = StoredData("Attitude_7");
  EXPECT_EQ(stored.Value, "7");
  EXPECT_EQ(stored.Sort, 7);
  EXPECT_EQ(stored.Flag, "a");
  EXPECT_TRUE(stored.Enabled);
  EXPECT_FALSE(stored.IsDefault);

  // The three inputs with an empty code each lack one thing less than the one before, which pins
  // the order label, value, code.
  struct Case {
    DictDataInput in;
    std::string want;
  } cases[] = {
      // " 1 " becomes the ID Attitude_1, which the value 2 already holds.
      {Entry("Attitude", "平视", " 1 "), "ErrBadRequest 字典重复"},
      {Entry("NoSuchType", "x", "1"), "ErrBadRequest 编码不存在"},
      {Entry("", "", ""), "ErrBadRequest 标签不能为空"},
      {Entry("", "x", " "), "ErrBadRequest 值不能为空"},
      {Entry("", "x", "1"), "ErrBadRequest 编码不能为空"},
  };
  for (const auto& c : cases) EXPECT_EQ(Why(core_->AddDictData(c.in)), c.want) << c.in.Label;
  auto dup = core_->AddDictData(Entry("Attitude", "平视", " 1 "));
  EXPECT_EQ(dup.error().Details(), std::vector<std::string>{"code[Attitude] label[平视] value[1]"});
  // The refused adds of value "1" must not have replaced the row that already owned the ID.
  EXPECT_EQ(StoredData("Attitude_1").Value, "2");
}

TEST_F(DictCoreDbTest, ADisabledEntryStaysDisabled) {
  DictDataInput in = Entry("Attitude", "左微侧脸", "4", 4);
  in.Enabled = false;
  ASSERT_TRUE(core_->AddDictData(in));
  // Read back from the database, so the false has to survive the insert as well as the input.
  EXPECT_FALSE(StoredData("Attitude_4").Enabled);
  EXPECT_TRUE(DictDataInput().Enabled);  // a body without "enabled" gives an enabled entry
}

// Starts from value 1 and sets 3, yet the row is still found as Attitude_0: the ID does not follow
// the value.
TEST_F(DictCoreDbTest, EditReplacesTheFieldsAndKeepsTheID) {
  const DictData before = StoredData("Attitude_0");
  DictDataInput in = Entry("Attitude", "微俯", " 3 ", 3, "f");
  in.Enabled = false;
  in.Remark = "r";
  auto saved = core_->EditDictData("Attitude_0", in);
  ASSERT_TRUE(saved) << Why(saved);
  const DictData after = StoredData("Attitude_0");
  EXPECT_EQ(after.Value, "3");
  EXPECT_EQ(after.Label, "微俯");
  EXPECT_EQ(after.Sort, 3);
  EXPECT_EQ(after.Flag, "f");
  EXPECT_EQ(after.Remark, "r");
  EXPECT_FALSE(after.Enabled);
  // The creation time comes from the loaded row, so it must equal the one read before the edit.
  EXPECT_EQ(after.CreatedAt, before.CreatedAt);
  EXPECT_FALSE(after.IsDefault);

  EXPECT_EQ(Why(core_->EditDictData("Attitude_0", Entry("NoSuchType", "x", "1"))),
            "ErrBadRequest 编码不存在");
  // The new code was already assigned in memory when the check refused it; the stored row must
  // still hold the old one.
  EXPECT_EQ(StoredData("Attitude_0").Code, "Attitude");
}

TEST_F(DictCoreDbTest, FindEntriesFiltersTheFlagAfterCounting) {
  // A third Attitude entry, the only one with a flag and with a percent sign in its label. Its
  // sort of 0 puts it ahead of the others, though the flag filter never shows them together.
  ASSERT_TRUE(core_->AddDictData(Entry("Attitude", "左%侧脸", "4", 0, "a")));
  // Reduces a result to its IDs in order, so that one comparison covers both selection and
  // sorting.
  auto ids = [](const Found<DictData>& f) {
    std::vector<std::string> out;
    for (const auto& d : f.items) out.push_back(d.ID);
    return out;
  };
  // The input's initialisers run code, flag, label. In the first case three entries match the code
  // and count towards the total, but the flag "" leaves two.
  struct Case {
    FindDictDataInput in;
    std::vector<std::string> ids;
    int64_t total;
  } cases[] = {
      {{"Attitude", "", ""}, {"Attitude_0", "Attitude_1"}, 3},  // by sort; flag "" only
      {{"Attitude", "a", ""}, {"Attitude_4"}, 3},
      {{"Attitude", "", "微"}, {"Attitude_1"}, 1},
      {{"Attitude", "a", "%"}, {"Attitude_4"}, 1},  // "%" matches only itself
      {{"", "", ""}, {}, 0},
  };
  for (const auto& c : cases) {
    auto got = core_->FindDictData(c.in);
    ASSERT_TRUE(got) << Why(got);
    EXPECT_EQ(ids(*got), c.ids) << c.in.Code << "/" << c.in.Flag << "/" << c.in.Label;
    EXPECT_EQ(got->total, c.total) << c.in.Code << "/" << c.in.Flag << "/" << c.in.Label;
  }
  auto all = core_->FindDictDatas();
  ASSERT_TRUE(all);
  // Three seeded entries and the one added above; this listing filters nothing, so items and total
  // agree.
  EXPECT_EQ(all->items.size(), 4u);
  EXPECT_EQ(all->total, 4);
}

TEST_F(DictCoreDbTest, FindTypesPagesByIDWithTheTotal) {
  // Added out of order, so that the order of the page must come from the query and not from
  // insertion.
  for (const char* code : {"C", "A", "B"})
    ASSERT_TRUE(core_->AddDictType(code, "名" + std::string(code)));
  page::PagerFilter page;
  // Page 2 of size 2 skips two rows; the five types are the two seeded and the three added here.
  page.Page = 2;
  page.Size = 2;
  auto got = core_->FindDictType("", page);
  ASSERT_TRUE(got) << Why(got);
  EXPECT_EQ(got->total, 5);
  ASSERT_EQ(got->items.size(), 2u);  // A, Attitude | B, C | FunctionType
  EXPECT_EQ(got->items[0].ID, "B");
  EXPECT_EQ(got->items[1].ID, "C");
  // Only the three added names contain this character, so the total must follow the name filter.
  // The default page is large enough to hold them all.
  auto named = core_->FindDictType("名", {});
  ASSERT_TRUE(named);
  EXPECT_EQ(named->total, 3);
  EXPECT_EQ(named->items.size(), 3u);
}

TEST_F(DictCoreDbTest, SeedingCreatesMissingRowsAndKeepsStoredOnes) {
  // Prepares one row that was changed and one that is missing, the two situations a repeated
  // seeding meets.
  ASSERT_TRUE(core_->EditDictType("Attitude", "改名"));
  ASSERT_TRUE(core_->DeleteDictData("Attitude_1"));
  // The seed offers the original name for the renamed type, plus a type with an empty ID.
  std::vector<DictType> types = {Type("Attitude", "姿态分布", false), Type("", "no ID", false)};
  std::vector<DictData> datas = {Data("Attitude_0", "Attitude", "1", "changed", false),
                                 Data("Attitude_1", "Attitude", "2", "微仰", false)};
  ASSERT_TRUE(store_->CreateOrInitDictType(types));
  ASSERT_TRUE(store_->CreateOrInitDictData(datas));
  // The renamed type and the entry Attitude_0 keep their stored texts although the seed differs;
  // just the deleted Attitude_1 is created again.
  EXPECT_EQ(StoredType("Attitude").Name, "改名");
  EXPECT_EQ(StoredData("Attitude_0").Label, "平视");
  EXPECT_EQ(StoredData("Attitude_1").Label, "微仰");
  EXPECT_EQ(All<DictType>().size(), 2u);  // the row without ID was skipped
}

}  // namespace
}  // namespace morvane::dict
