// The built-in dictionary seed: the files "dict_type.json" and "dict_data.json", built into
// the program from internal/core/dict/seed/ (cmake/embed_files.cmake) and read by name.
//
// The files are constant data of the program; every function here is thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "internal/core/dict/dict.h"
#include "pkg/embed/embedded_file.h"
#include "pkg/errors/error.h"

namespace morvane::dict {

inline constexpr std::string_view kTypeSeedFile = "dict_type.json";
inline constexpr std::string_view kDataSeedFile = "dict_data.json";

using embed::EmbeddedFile;

// Every built-in file (defined in the generated source).
std::span<const EmbeddedFile> EmbeddedSeedFiles();

// The content of the built-in file `name`; nothing when there is none.
std::optional<std::string_view> SeedFile(std::string_view name);

// The types of "dict_type.json", respectively the entries of "dict_data.json", in file
// order. Fails when the file is missing or is not a JSON list of such records.
Result<std::vector<DictType>> SeedTypes();
Result<std::vector<DictData>> SeedDatas();

}  // namespace morvane::dict
