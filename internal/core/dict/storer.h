// The store interfaces of the data dictionaries: the type table and the entry table.
//
// The stores hold no rules. Each operation returns the database error unchanged: a
// single-row read that finds nothing gives the not-found error, a taken ID the duplicate-key
// error (pkg/orm/errors.h); the Core turns them into the web kit's kinds.
//
// Thread-safety: implementations are called from every request thread at once and must be
// thread-safe.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/core/dict/dict.h"
#include "pkg/errors/error.h"

namespace morvane::dict {

class TypeStorer {
 public:
  virtual ~TypeStorer() = default;
  // Inserts the type; a taken ID is the duplicate-key error.
  virtual Status AddDictType(DictType& type) = 0;
  // In one transaction, deletes every type of `code` and then every entry of `code`; a
  // failure leaves both tables as they were.
  virtual Status DeleteDictType(std::string_view code) = 0;
  // The types whose name contains `name` (all when it is empty), `limit` of them from
  // `offset` in ID order, and the number of all of them.
  virtual Result<int64_t> FindDictType(std::vector<DictType>& out, std::string_view name,
                                       int64_t limit, int64_t offset) = 0;
  virtual Status GetDictTypeByCode(DictType& out, std::string_view code) = 0;
  virtual Status GetDictTypeByID(DictType& out, std::string_view id) = 0;
  // Sets the name of the type `id`, and nothing else (updated_at stays).
  virtual Status UpdateTypeByID(std::string_view id, std::string_view name) = 0;
};

class DataStorer {
 public:
  virtual ~DataStorer() = default;
  // Inserts the entry with every field as given; a taken ID is the duplicate-key error.
  virtual Status AddDictData(DictData& entry) = 0;
  virtual Status DeleteDictData(std::string_view id) = 0;
  // Every entry of `code` whose label contains `label` (any label when it is empty), by
  // sort, and their number.
  virtual Result<int64_t> FindDictData(std::vector<DictData>& out, std::string_view code,
                                       std::string_view label) = 0;
  // Every entry, in the database's order, and their number.
  virtual Result<int64_t> FindDictDatas(std::vector<DictData>& out) = 0;
  virtual Status GetDictDataByID(DictData& out, std::string_view id) = 0;
  // Writes the whole row of `entry.ID`.
  virtual Status SaveDictData(DictData& entry) = 0;
};

// Both tables: what the Core is built over.
class Storer : public TypeStorer, public DataStorer {};

}  // namespace morvane::dict
