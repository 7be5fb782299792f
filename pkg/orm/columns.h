// The database columns of a stored record, flattened from its description.
//
// Columns<T>() lists the base's columns first, then T's own fields in declared order, with
// embedded records' fields in place of the embed; fields marked NoColumn (or excluded by
// their embed) are left out. Each column carries its name (the field's `column` option or
// the snake-case member name), its options, its SQL type and the two conversions of
// column_value.h bound to the member. The list is built once per type on first use.
//
// Thread-safety: the list is immutable after its thread-safe construction.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "pkg/meta/record.h"
#include "pkg/orm/column_value.h"
#include "pkg/orm/model.h"

namespace morvane::orm {

template <class Record>
struct ColumnDesc {
  std::string name;
  meta::FieldOptions options;  // flags include those of the enclosing embeds
  std::string_view (*default_sql_type)(Dialect) = nullptr;
  ColumnKind kind = ColumnKind::kText;
  std::function<ColumnValue(const Record&)> get;
  std::function<Status(Record&, const ColumnValue&)> set;
  // The lenient reading of a column whose strict one failed (JSON columns); empty for others.
  std::function<Status(Record&, const ColumnValue&)> set_leniently;

  bool primary_key() const { return options.Has(meta::kPrimaryKey); }
  bool auto_increment() const { return options.Has(meta::kAutoIncrement); }
  std::string_view SqlType(Dialect d) const {
    return options.sql_type.empty() ? default_sql_type(d) : options.sql_type;
  }
};

template <class Record>
struct TableColumns {
  std::vector<ColumnDesc<Record>> list;
  int primary = -1;     // index of the primary-key column, -1 when none
  int created_at = -1;  // indexes of the time columns the layer stamps, -1 when absent
  int updated_at = -1;
  int deleted_at = -1;

  const ColumnDesc<Record>* Find(std::string_view name) const {
    for (const auto& c : list) {
      if (c.name == name) return &c;
    }
    return nullptr;
  }
};

namespace detail {

// Base& or const Base& from Derived& or const Derived&.
template <class Base, class From>
auto& AsBase(From& from) {
  if constexpr (std::is_const_v<From>) {
    return static_cast<const Base&>(from);
  } else {
    return static_cast<Base&>(from);
  }
}

template <class Record, class Sub, class Access>
void AppendColumns(std::vector<ColumnDesc<Record>>& out, Access access, uint32_t flags,
                   std::string_view exclude);

// Appends the columns of entry I of Sub's description; `access` maps a Record to its Sub.
template <class Record, class Sub, size_t I, class Access>
void AppendEntry(std::vector<ColumnDesc<Record>>& out, Access access, uint32_t flags,
                 std::string_view exclude) {
  constexpr auto entry = std::get<I>(meta::Fields<Sub>());
  using Entry = std::decay_t<decltype(entry)>;
  if constexpr (meta::IsBase<Entry>::value) {
    using Base = typename Entry::value_type;
    AppendColumns<Record, Base>(
        out, [access](auto& r) -> auto& { return AsBase<Base>(access(r)); }, flags, exclude);
  } else if constexpr (meta::IsEmbed<Entry>::value) {
    using Inner = typename Entry::value_type;
    constexpr auto member = entry.member;
    AppendColumns<Record, Inner>(
        out, [access](auto& r) -> auto& { return access(r).*member; }, flags | entry.options.flags,
        entry.options.exclude);
  } else if constexpr (meta::IsField<Entry>::value) {
    using V = typename Entry::value_type;
    if constexpr (!entry.options.Has(meta::kNoColumn)) {
      static_assert(Storable<V>, "a field type without ColumnTraits (see column_value.h)");
      if ((flags & meta::kNoColumn) != 0) return;
      meta::FieldOptions options = entry.options;
      meta::FieldOptions excluded;
      excluded.exclude = exclude;
      if (excluded.Excludes(entry.json_key())) return;
      options.flags |= flags;
      constexpr auto member = entry.member;
      ColumnDesc<Record> c;
      c.name = options.column.empty() ? meta::ColumnName(entry.name) : std::string(options.column);
      c.options = options;
      c.default_sql_type = &ColumnTraits<V>::SqlType;
      c.kind = ColumnTraits<V>::kKind;
      c.get = [access](const Record& r) { return ColumnTraits<V>::To(access(r).*member); };
      c.set = [access](Record& r, const ColumnValue& v) {
        return ColumnTraits<V>::From(v, access(r).*member);
      };
      if constexpr (requires(const ColumnValue& v, V& x) {
                      ColumnTraits<V>::FromLeniently(v, x);
                    }) {
        c.set_leniently = [access](Record& r, const ColumnValue& v) {
          return ColumnTraits<V>::FromLeniently(v, access(r).*member);
        };
      }
      out.push_back(std::move(c));
    }
  }
}

template <class Record, class Sub, class Access>
void AppendColumns(std::vector<ColumnDesc<Record>>& out, Access access, uint32_t flags,
                   std::string_view exclude) {
  constexpr size_t n = std::tuple_size_v<decltype(meta::Fields<Sub>())>;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (AppendEntry<Record, Sub, I>(out, access, flags, exclude), ...);
  }
  (std::make_index_sequence<n>{});
}

template <class Record>
TableColumns<Record> BuildColumns() {
  TableColumns<Record> t;
  AppendColumns<Record, Record>(t.list, [](auto& r) -> auto& { return r; }, 0, {});
  for (size_t i = 0; i < t.list.size(); ++i) {
    const auto& c = t.list[i];
    const int at = static_cast<int>(i);
    if (c.primary_key() && t.primary < 0) t.primary = at;
    if (c.name == kCreatedAtColumn) t.created_at = at;
    if (c.name == kUpdatedAtColumn) t.updated_at = at;
    if (c.name == kDeletedAtColumn) t.deleted_at = at;
  }
  return t;
}

}  // namespace detail

template <meta::Described Record>
const TableColumns<Record>& Columns() {
  static const TableColumns<Record> columns = detail::BuildColumns<Record>();
  return columns;
}

}  // namespace morvane::orm
