// The records of the data dictionaries: a type ("FunctionType", 功能类型) owns entries, each a
// coded value with its label and position ("1", 车辆卡口, sort 1), and the inputs that the
// console's endpoints bind.
//
// A type's ID equals its code; an entry's ID is its code, "_" and its value when it is made
// and never changes afterwards. Default types and entries (`IsDefault`) come only from the
// built-in seed and are protected by the rules of the Core. Neither record is deleted softly.
//
// Plain value types; thread-compatible.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/meta/record.h"
#include "pkg/page/pager.h"
#include "pkg/timeutil/time.h"

namespace morvane::dict {

struct DictType {
  static constexpr std::string_view kTable = "dict_types";
#define MORVANE_DICT_TYPE_FIELDS(F, E)                                 \
  F(std::string, ID, .Key("id").PrimaryKey())                          \
  F(std::string, Code, .Key("code"))                                   \
  F(std::string, Name, .Key("name").NotNull().Default("''"))           \
  F(timeutil::Time, CreatedAt, .Key("created_at").Comment("创建时间")) \
  F(timeutil::Time, UpdatedAt, .Key("updated_at").Comment("更新时间")) \
  F(bool, IsDefault, .Key("is_default").Comment("系统默认, 不可修改"))
  MORVANE_FIELDS(DictType, MORVANE_DICT_TYPE_FIELDS)
#undef MORVANE_DICT_TYPE_FIELDS
};

struct DictData {
  static constexpr std::string_view kTable = "dict_datas";
#define MORVANE_DICT_DATA_FIELDS(F, E)                                                    \
  F(std::string, ID, .Key("id").PrimaryKey())                                             \
  F(std::string, Label, .Key("label").NotNull().Default("''"))                            \
  F(std::string, Value, .Key("value").NotNull().Default("''"))                            \
  F(int64_t, Sort, .Key("sort").NotNull().Default("0"))                                   \
  F(std::string, Remark, .Key("remark").NotNull().Default("''"))                          \
  F(bool, Enabled, .Key("enabled").NotNull().Default("true"))                             \
  F(timeutil::Time, CreatedAt, .Key("created_at").Comment("创建时间"))                    \
  F(timeutil::Time, UpdatedAt, .Key("updated_at").Comment("更新时间"))                    \
  F(bool, IsDefault, .Key("is_default").NotNull().Default("false"))                       \
  F(std::string, Code, .Key("code").NotNull().Default("''").Index("idx_dict_datas_code")) \
  F(std::string, Flag, .Key("flag").NotNull().Default("''"))
  MORVANE_FIELDS(DictData, MORVANE_DICT_DATA_FIELDS)
#undef MORVANE_DICT_DATA_FIELDS
};

struct AddDictTypeInput {
#define MORVANE_DICT_ADD_TYPE_FIELDS(F, E) \
  F(std::string, Code, .Key("code"))       \
  F(std::string, Name, .Key("name"))
  MORVANE_FIELDS(AddDictTypeInput, MORVANE_DICT_ADD_TYPE_FIELDS)
#undef MORVANE_DICT_ADD_TYPE_FIELDS
};

struct EditDictTypeInput {
#define MORVANE_DICT_EDIT_TYPE_FIELDS(F, E) F(std::string, Name, .Key("name"))
  MORVANE_FIELDS(EditDictTypeInput, MORVANE_DICT_EDIT_TYPE_FIELDS)
#undef MORVANE_DICT_EDIT_TYPE_FIELDS
};

// The type search: a fragment of the name (query "name") and the paging of management lists.
struct FindDictTypeInput {
  std::string Name;
  page::PagerFilter Filter;
};

// The body of an entry's creation and of its edit. `Enabled` starts true, so a body without
// "enabled" gives an enabled entry, as the column's default does.
struct DictDataInput {
#define MORVANE_DICT_DATA_INPUT_FIELDS(F, E) \
  F(std::string, Code, .Key("code"))         \
  F(std::string, Label, .Key("label"))       \
  F(std::string, Value, .Key("value"))       \
  F(int64_t, Sort, .Key("sort"))             \
  F(bool, Enabled, .Key("enabled"))          \
  F(std::string, Remark, .Key("remark"))     \
  F(std::string, Flag, .Key("flag"))
  MORVANE_FIELDS(DictDataInput, MORVANE_DICT_DATA_INPUT_FIELDS)
#undef MORVANE_DICT_DATA_INPUT_FIELDS

  DictDataInput() { Enabled = true; }
};
using CreateDictDataInput = DictDataInput;
using EditDictDataInput = DictDataInput;

// The entry search (query "code", "flag", "label"): the entries of one code, optionally those
// whose label holds a fragment, kept when their flag equals `Flag` exactly.
struct FindDictDataInput {
#define MORVANE_DICT_FIND_DATA_FIELDS(F, E) \
  F(std::string, Code, .Key("code"))        \
  F(std::string, Flag, .Key("flag"))        \
  F(std::string, Label, .Key("label"))
  MORVANE_FIELDS(FindDictDataInput, MORVANE_DICT_FIND_DATA_FIELDS)
#undef MORVANE_DICT_FIND_DATA_FIELDS
};

// A list read from the store and the number of rows it counted.
template <class T>
struct Found {
  std::vector<T> items;
  int64_t total = 0;
};

}  // namespace morvane::dict
