// The database store of the data dictionaries: tables "dict_types" and "dict_datas", their
// creation, and the seeding that writes the built-in types and entries at every start.
//
// Thread-safety: thread-safe (the database handle is).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "internal/core/dict/storer.h"
#include "pkg/orm/db.h"
#include "pkg/orm/engine.h"

namespace morvane::dictdb {

class DB final : public dict::Storer {
 public:
  explicit DB(std::shared_ptr<orm::DB> db) : db_(db), engine_(std::move(db)) {}

  // When `migrate` is true, creates or upgrades both tables; the database's error.
  Status AutoMerge(bool migrate);

  // First-or-create by ID of each type, respectively entry, with a non-empty ID, in list
  // order: a stored row is left as it is (an edited name stays), a missing one is inserted
  // as listed. The first failure stops the list and is returned.
  Status CreateOrInitDictType(std::vector<dict::DictType>& types);
  Status CreateOrInitDictData(std::vector<dict::DictData>& entries);

  // dict::TypeStorer
  Status AddDictType(dict::DictType& type) override;
  Status DeleteDictType(std::string_view code) override;
  Result<int64_t> FindDictType(std::vector<dict::DictType>& out, std::string_view name,
                               int64_t limit, int64_t offset) override;
  Status GetDictTypeByCode(dict::DictType& out, std::string_view code) override;
  Status GetDictTypeByID(dict::DictType& out, std::string_view id) override;
  Status UpdateTypeByID(std::string_view id, std::string_view name) override;

  // dict::DataStorer
  Status AddDictData(dict::DictData& entry) override;
  Status DeleteDictData(std::string_view id) override;
  Result<int64_t> FindDictData(std::vector<dict::DictData>& out, std::string_view code,
                               std::string_view label) override;
  Result<int64_t> FindDictDatas(std::vector<dict::DictData>& out) override;
  Status GetDictDataByID(dict::DictData& out, std::string_view id) override;
  Status SaveDictData(dict::DictData& entry) override;

 private:
  const std::shared_ptr<orm::DB> db_;
  orm::Engine engine_;  // over db_
};

}  // namespace morvane::dictdb
