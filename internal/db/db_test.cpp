#include "internal/db/db.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pkg/orm/testdb.h"

namespace morvane::db {
namespace {

TEST(GetDialector, PostgresOnlyForLowerCaseSchemePrefixElseAFileBelowTheProgram) {
  const std::filesystem::path dir = "/opt/morvane";
  const struct {
    const char* dsn;
    bool sqlite;
    const char* target;
  } cases[] = {
      {"postgres://u:p@h:5432/db?sslmode=disable", false,
       "postgres://u:p@h:5432/db?sslmode=disable"},
      {"postgresql://h/db", false, "postgresql://h/db"},
      {"postgres", false, "postgres"},  // 8 characters: still PostgreSQL (and fails to connect)
      {"Postgres://h/db", true, "/opt/morvane/Postgres:/h/db"},
      {"host=h dbname=db", true, "/opt/morvane/host=h dbname=db"},
      {"configs/data.db", true, "/opt/morvane/configs/data.db"},
      {"/x.db", true, "/opt/morvane/x.db"},
      {"//data/./x.db", true, "/opt/morvane/data/x.db"},
  };
  for (const auto& c : cases) {
    const auto [dialector, is_sqlite] = GetDialector(c.dsn, dir);
    EXPECT_EQ(is_sqlite, c.sqlite) << c.dsn;
    EXPECT_EQ(dialector.dialect, c.sqlite ? orm::Dialect::kSqlite : orm::Dialect::kPostgres);
    EXPECT_EQ(dialector.target, c.target) << c.dsn;
  }
}

TEST(MaskPasswords, HidesOnlyThePasswordsOfTheConnectionText) {
  const std::string url = "postgres://admin:s3cret@db:5432/app?password=other&sslmode=disable";
  const std::string text = "bad " + url + " and s3cret, other";
  EXPECT_EQ(MaskPasswords(text, url),
            "bad postgres://admin:xxxxx@db:5432/app?password=xxxxx&sslmode=disable and xxxxx, "
            "xxxxx");
  EXPECT_EQ(MaskPasswords("no secret here", "postgres://h/db"), "no secret here");
}

config::DB Section(std::string dsn, int64_t idle, int64_t open) {
  config::DB c;
  c.dsn = std::move(dsn);
  c.max_idle_conns = idle;
  c.max_open_conns = open;
  c.conn_max_lifetime = std::chrono::minutes(90);
  return c;
}

// SQLite in plain runs, the test PostgreSQL server under MORVANE_TEST_DB=postgres.
TEST(SetupDb, OpensTheConfiguredDatabaseWithItsPool) {
  auto t = orm::testing::TestDatabase::Create();
  ASSERT_TRUE(t) << t.error().text();
  if ((*t)->dialect() == orm::Dialect::kPostgres) {
    auto db = SetupDB(Section((*t)->target(), 5, 10), "/nonexistent");
    ASSERT_TRUE(db) << db.error().text();
    EXPECT_EQ((*db)->dialect(), orm::Dialect::kPostgres);
    EXPECT_EQ((*db)->pool().max_open(), 10);
    EXPECT_EQ((*db)->pool().max_idle(), 5);
    return;
  }
  const std::filesystem::path dir = std::filesystem::path((*t)->target()).parent_path();
  for (int64_t size : {50, 100}) {
    auto db = SetupDB(Section("/setup.db", size, size), dir);  // the slash adds nothing
    ASSERT_TRUE(db) << db.error().text();
    EXPECT_EQ((*db)->dialect(), orm::Dialect::kSqlite);
    EXPECT_EQ((*db)->pool().max_open(), 1);
    EXPECT_EQ((*db)->pool().max_idle(), 1);
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "setup.db"));
}

TEST(SetupDb, AnSqliteFileThatCannotBeOpenedIsNamed) {
  const std::filesystem::path dir = ::testing::TempDir();
  auto db = SetupDB(Section("no-such-folder/sub/data.db", 1, 1), dir);
  ASSERT_FALSE(db);
  const std::string file = (dir / "no-such-folder/sub/data.db").lexically_normal().string();
  EXPECT_NE(db.error().text().find(file), std::string::npos) << db.error().text();
  EXPECT_NE(db.error().text().find("unable to open database file"), std::string::npos)
      << db.error().text();
}

TEST(PostgresConnect, RefusedFailsWithoutShowingThePassword) {
  // A port that was free a moment ago: nothing listens there.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  ::close(fd);

  const std::string dsn =
      fmt::format("postgres://admin:Pw-Hidden-9@127.0.0.1:{}/app?sslmode=disable", port);
  auto db = SetupDB(Section(dsn, 1, 1), "/nonexistent");
  ASSERT_FALSE(db);
  EXPECT_NE(db.error().text().find("Connection refused"), std::string::npos) << db.error().text();
  EXPECT_EQ(db.error().text().find("Pw-Hidden-9"), std::string::npos);
}

}  // namespace
}  // namespace morvane::db
