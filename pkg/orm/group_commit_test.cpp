// Group commit against a real database: SQLite in plain runs, PostgreSQL under
// MORVANE_TEST_DB=postgres.
#include "pkg/orm/group_commit.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "pkg/orm/query.h"
#include "pkg/orm/schema.h"
#include "pkg/orm/testdb.h"
#include "pkg/orm/write.h"

namespace morvane::orm {
namespace {

struct Entry : ModelWithStrID {
  static constexpr std::string_view kTable = "entries";
#define ENTRY_FIELDS(F, E) F(std::string, Body, .NotNull().Default("''"))
  MORVANE_FIELDS_BASE(Entry, ModelWithStrID, ENTRY_FIELDS)
#undef ENTRY_FIELDS
};

class GroupCommitDb : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = testing::TestDatabase::Create();
    ASSERT_TRUE(t) << t.error().text();
    t_ = std::move(*t);
    ASSERT_TRUE(AutoMigrate<Entry>(t_->db()));
  }
  static GroupCommit::Write InsertEntry(std::string id) {
    return [id = std::move(id)](Executor& exec) {
      Entry e;
      e.ID = id;
      e.Body = "body of " + id;
      return Insert(exec, e);
    };
  }
  bool Stored(const std::string& id) {
    std::vector<Entry> found;
    EXPECT_TRUE(Query<Entry>(t_->db()).Where("\"id\" = ?", id).Find(found));
    return found.size() == 1 && found[0].Body == "body of " + id;
  }

  std::unique_ptr<testing::TestDatabase> t_;
};

// Every caller returns only once its own row can be read back.
TEST_F(GroupCommitDb, EachCallerReturnsWithItsRowCommitted) {
  GroupCommit commit(t_->shared());
  std::vector<std::thread> writers;
  std::atomic<int> missing{0};
  for (int t = 0; t < 16; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const std::string id = "e" + std::to_string(t) + "-" + std::to_string(i);
        if (!commit.Run(InsertEntry(id)) || !Stored(id)) ++missing;
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(missing, 0);
  auto count = Query<Entry>(t_->db()).Count();
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 16 * 20);
}

// Writes that queue while the writer is busy go in together; one that fails (a duplicate
// key here, or its own error after a statement) fails alone and leaves nothing behind.
TEST_F(GroupCommitDb, OneBadWriteFailsOnlyItsOwnCaller) {
  GroupCommit commit(t_->shared());
  ASSERT_TRUE(commit.Run(InsertEntry("taken")));
  const uint64_t groups_before = commit.groups();

  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::thread blocker([&] {
    EXPECT_TRUE(commit.Run([&](Executor& exec) {
      entered.set_value();
      released.wait();
      return InsertEntry("first")(exec);
    }));
  });
  entered.get_future().wait();  // the writer is busy with the blocker alone
  const GroupCommit::Write failing_after_insert = [](Executor& exec) -> Status {
    if (auto st = InsertEntry("half")(exec); !st) return st;
    return Errorf("refused after its insert");
  };
  struct Case {
    std::string name;
    GroupCommit::Write write;
    bool ok;
  };
  std::vector<Case> cases = {{"a", InsertEntry("a"), true},
                             {"taken", InsertEntry("taken"), false},
                             {"b", InsertEntry("b"), true},
                             {"half", failing_after_insert, false},
                             {"c", InsertEntry("c"), true}};
  std::vector<std::thread> callers;
  std::vector<int> results(cases.size(), -1);
  for (size_t i = 0; i < cases.size(); ++i) {
    callers.emplace_back([&, i] { results[i] = commit.Run(cases[i].write) ? 1 : 0; });
  }
  if (t_->dialect() == Dialect::kSqlite) {
    while (commit.queued() < cases.size()) std::this_thread::yield();
  }
  release.set_value();
  blocker.join();
  for (auto& c : callers) c.join();

  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(results[i], cases[i].ok ? 1 : 0) << cases[i].name;
  }
  for (const char* id : {"first", "a", "b", "c"}) EXPECT_TRUE(Stored(id)) << id;
  EXPECT_FALSE(Stored("half"));
  if (t_->dialect() == Dialect::kSqlite) {
    // The blocker's group, the queued group, then the queued writes alone after its failure.
    EXPECT_EQ(commit.groups() - groups_before, 2u + cases.size());
  }
}

}  // namespace
}  // namespace morvane::orm
