// The schema-version gate: decides once per start whether the stores create and upgrade
// their tables.
//
// The table "versions" holds one row per program version that migrated the schema. At start
// the newest row (highest id) is compared with the program's version: no row (or no table,
// or any read error) migrates; otherwise both are normalised by VersionToStr and the program
// migrates when the texts differ in length or the program's text is greater, byte by byte.
// An older or equal program version does not migrate. The remark plays no part.
//
// Thread-safety: the decision is taken once on the start-up thread; IsMigrate() may then be
// read from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/errors/error.h"
#include "pkg/meta/record.h"
#include "pkg/orm/model.h"

namespace morvane::version {

// One row of "versions". (The member cannot be called Version inside a struct of that name.)
struct Version : orm::Model {
  static constexpr std::string_view kTable = "versions";
#define MORVANE_VERSION_FIELDS(F, E)                             \
  F(std::string, VersionText, .Column("version").Key("version")) \
  F(std::string, Remark, .Key("remark"))
  MORVANE_FIELDS_BASE(Version, orm::Model, MORVANE_VERSION_FIELDS)
#undef MORVANE_VERSION_FIELDS
};

// The store of version rows.
class Storer {
 public:
  virtual ~Storer() = default;
  // Inserts the row; the database assigns its id.
  virtual Status Add(Version& version) = 0;
  // The newest row (highest id); an empty or missing table is an error.
  virtual Result<Version> First() = 0;
};

// "1.2.10-rc1" -> "001002010": split at ".", cut each part at its first "-", left-pad each
// part with zeros to three characters (longer parts stay as they are), join.
std::string VersionToStr(std::string_view version);

class Core {
 public:
  explicit Core(std::shared_ptr<Storer> storer) : storer_(std::move(storer)) {}

  // Decides whether to migrate for the program's current version, stores and returns it.
  bool IsAutoMigrate(std::string_view current, std::string_view remark);
  // Adds a row {version, remark}.
  Status RecordVersion(std::string_view version, std::string_view remark);

  // The decision of IsAutoMigrate (false before it ran).
  bool IsMigrate() const { return is_migrate_.load(std::memory_order_acquire); }
  Storer& storer() const { return *storer_; }

 private:
  const std::shared_ptr<Storer> storer_;
  std::atomic<bool> is_migrate_{false};
};

}  // namespace morvane::version
