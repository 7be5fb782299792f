/*
 * Finds a built-in JSON file by its exact name and decodes it into dictionary records. A missing
 * file and a failed decoding both come back as an error that starts from or contains the file's
 * name, never as an empty list.
 */
#include "internal/core/dict/seed.h"

#include "pkg/json/json.h"

namespace morvane::dict {
namespace {

template <class T>
Result<std::vector<T>> Decode(std::string_view name) {
  auto content = SeedFile(name);
  if (!content) return Errorf("no built-in file {}", name);
  std::vector<T> rows;
  if (auto st = json::Decode(*content, rows); !st) {
    return Errorf("{}: {}", name, st.error().text);
  }
  return rows;
}

}  // namespace

std::optional<std::string_view> SeedFile(std::string_view name) {
  for (const auto& file : EmbeddedSeedFiles()) {
    if (file.name == name) return file.content;
  }
  return std::nullopt;
}

Result<std::vector<DictType>> SeedTypes() { return Decode<DictType>(kTypeSeedFile); }
Result<std::vector<DictData>> SeedDatas() { return Decode<DictData>(kDataSeedFile); }

}  // namespace morvane::dict
