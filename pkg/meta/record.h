// Record descriptions: each record's fields are listed once, in an X-macro, and that one list
// declares the members and describes them for JSON reading and writing, database columns, query
// binding and CSV columns.
//
//   #define MORVANE_LANE_FIELDS(F, E)
//     F(std::string, tollgate_id, .Index("idx_lane_tg"))
//     F(int64_t, lane_no)
//     F(std::string, desc, .Column("description"))
//   (each line of the macro ending in a backslash)
//
//   struct Lane : orm::Model {
//     MORVANE_FIELDS_BASE(Lane, orm::Model, MORVANE_LANE_FIELDS)  // the base's fields first
//   };
//
// F(type, member, options) declares `type member{}` and describes it; E(type, member, options)
// declares a member record whose fields are flattened into this record (its JSON keys and
// columns appear as if they were this record's own). Options are chained calls on
// `FieldOptions`, written with a leading dot, or nothing. A record sets record-wide options
// with `static constexpr meta::RecordOptions kMorvaneRecord = meta::RecordOptions{}.OmitEmpty();`
// in its body. Plain structs without a list (MORVANE_FIELDS) are not described.
//
// Descriptions are compile-time constants; walking them is thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace morvane::meta {

enum FieldFlag : uint32_t {
  kOmitEmpty = 1u << 0,      // JSON: leave the key out when the value is empty ("", 0, false)
  kAlways = 1u << 1,         // JSON: always write, even where the record omits empty fields
  kNoJson = 1u << 2,         // never read from or written to JSON
  kNoColumn = 1u << 3,       // not a database column
  kPrimaryKey = 1u << 4,     // database primary key
  kNotNull = 1u << 5,        // NOT NULL column
  kUnique = 1u << 6,         // unique column
  kAutoIncrement = 1u << 7,  // integer key assigned by the database
  kEmptyArray = 1u << 8,     // JSON: an empty list is written as [] instead of null
};

// Per-field settings. Empty texts mean "derive it": the JSON key is the member name as
// written, the column is ColumnName(member name), the query-string key is the JSON key.
struct FieldOptions {
  std::string_view key;
  std::string_view column;
  std::string_view form;
  std::string_view sql_type;     // overrides the type the database layer picks
  std::string_view default_sql;  // SQL default expression
  std::string_view comment;
  std::string_view index;  // name of a (non-unique) index on this column
  // Further columns of that index after this one, comma-separated: a composite index whose
  // leading column is not the first declared (say device_id before the head's created_at).
  std::string_view index_with;
  std::string_view csv;  // CSV header text
  uint32_t flags = 0;
  // JSON keys of an embedded record that this record does not carry (E only).
  std::string_view exclude;  // comma-separated

  constexpr FieldOptions Key(std::string_view v) const { return With(&FieldOptions::key, v); }
  constexpr FieldOptions Column(std::string_view v) const { return With(&FieldOptions::column, v); }
  constexpr FieldOptions Form(std::string_view v) const { return With(&FieldOptions::form, v); }
  constexpr FieldOptions SqlType(std::string_view v) const {
    return With(&FieldOptions::sql_type, v);
  }
  constexpr FieldOptions Default(std::string_view v) const {
    return With(&FieldOptions::default_sql, v);
  }
  constexpr FieldOptions Comment(std::string_view v) const {
    return With(&FieldOptions::comment, v);
  }
  constexpr FieldOptions Index(std::string_view v) const { return With(&FieldOptions::index, v); }
  constexpr FieldOptions IndexWith(std::string_view columns) const {
    return With(&FieldOptions::index_with, columns);
  }
  constexpr FieldOptions Csv(std::string_view v) const { return With(&FieldOptions::csv, v); }
  constexpr FieldOptions Exclude(std::string_view v) const {
    return With(&FieldOptions::exclude, v);
  }
  constexpr FieldOptions OmitEmpty() const { return Flag(kOmitEmpty); }
  constexpr FieldOptions Always() const { return Flag(kAlways); }
  constexpr FieldOptions NoJson() const { return Flag(kNoJson); }
  constexpr FieldOptions NoColumn() const { return Flag(kNoColumn); }
  constexpr FieldOptions PrimaryKey() const { return Flag(kPrimaryKey); }
  constexpr FieldOptions NotNull() const { return Flag(kNotNull); }
  constexpr FieldOptions Unique() const { return Flag(kUnique); }
  constexpr FieldOptions AutoIncrement() const { return Flag(kAutoIncrement); }
  constexpr FieldOptions EmptyArray() const { return Flag(kEmptyArray); }

  constexpr bool Has(FieldFlag f) const { return (flags & f) != 0; }
  // True when `json_key` is in the comma-separated exclusion list.
  constexpr bool Excludes(std::string_view json_key) const {
    std::string_view rest = exclude;
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      if (rest.substr(0, comma) == json_key) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    return false;
  }

 private:
  constexpr FieldOptions With(std::string_view FieldOptions::*m, std::string_view v) const {
    FieldOptions o = *this;
    o.*m = v;
    return o;
  }
  constexpr FieldOptions Flag(FieldFlag f) const {
    FieldOptions o = *this;
    o.flags |= f;
    return o;
  }
};

// Record-wide settings.
struct RecordOptions {
  uint32_t flags = 0;  // kOmitEmpty: every field without kAlways omits empty values
  constexpr RecordOptions OmitEmpty() const { return RecordOptions{flags | kOmitEmpty}; }
  constexpr bool Has(FieldFlag f) const { return (flags & f) != 0; }
};

// One plain field of record Owner.
template <class Owner, class T>
struct Field {
  using owner_type = Owner;
  using value_type = T;
  std::string_view name;  // member name as written
  T Owner::*member;
  FieldOptions options;

  constexpr std::string_view json_key() const { return options.key.empty() ? name : options.key; }
  constexpr std::string_view form_key() const {
    return options.form.empty() ? json_key() : options.form;
  }
  T& Get(Owner& o) const { return o.*member; }
  const T& Get(const Owner& o) const { return o.*member; }
};

// A member record whose fields are flattened into Owner.
template <class Owner, class Inner>
struct Embed {
  using owner_type = Owner;
  using value_type = Inner;
  std::string_view name;
  Inner Owner::*member;
  FieldOptions options;  // flags such as kOmitEmpty apply to every inner field; see Exclude

  Inner& Get(Owner& o) const { return o.*member; }
  const Inner& Get(const Owner& o) const { return o.*member; }
};

// A base class whose description comes before the record's own fields.
template <class Owner, class Base>
struct BaseOf {
  using owner_type = Owner;
  using value_type = Base;
  Base& Get(Owner& o) const { return static_cast<Base&>(o); }
  const Base& Get(const Owner& o) const { return static_cast<const Base&>(o); }
};

// Ends every description tuple (so that the macro list may end with a comma).
struct End {};

template <class T>
struct IsField : std::false_type {};
template <class O, class T>
struct IsField<Field<O, T>> : std::true_type {};
template <class T>
struct IsEmbed : std::false_type {};
template <class O, class T>
struct IsEmbed<Embed<O, T>> : std::true_type {};
template <class T>
struct IsBase : std::false_type {};
template <class O, class T>
struct IsBase<BaseOf<O, T>> : std::true_type {};

template <class T>
concept Described = requires {
  T::MorvaneFields();
};

// The whole description of T: base entries (if any), then its own entries, then End.
template <Described T>
constexpr auto Fields() {
  return T::MorvaneFields();
}

// Record-wide options: a record declares `static constexpr meta::RecordOptions
// kMorvaneRecord = meta::RecordOptions{}.OmitEmpty();` in its body to set them.
template <Described T>
constexpr RecordOptions Options() {
  if constexpr (requires { T::kMorvaneRecord; }) {
    return T::kMorvaneRecord;
  } else {
    return RecordOptions{};
  }
}

// Calls fn(entry) for each Field, Embed or BaseOf entry of T, in order (End is skipped).
template <Described T, class Fn>
constexpr void ForEachEntry(Fn&& fn) {
  std::apply(
      [&](const auto&... entry) {
        (
            [&](const auto& e) {
              if constexpr (!std::is_same_v<std::decay_t<decltype(e)>, End>) fn(e);
            }(entry),
            ...);
      },
      Fields<T>());
}

// Number of entries of T (End not counted).
template <Described T>
constexpr size_t EntryCount() {
  size_t n = 0;
  ForEachEntry<T>([&](const auto&) { ++n; });
  return n;
}

// The database column name derived from a member name: "DeviceID" -> "device_id",
// "IsUP" -> "is_up", "CreatedAt" -> "created_at". Common initialisms (ID, URL, IP, ...) count
// as one word.
std::string ColumnName(std::string_view member_name);

}  // namespace morvane::meta

#define MORVANE_META_DECLARE_(type, name, ...) type name{};
#define MORVANE_META_DESCRIBE_FIELD_(type, name, ...)                  \
  ::morvane::meta::Field<MorvaneSelf, type>{#name, &MorvaneSelf::name, \
                                            ::morvane::meta::FieldOptions{} __VA_ARGS__},
#define MORVANE_META_DESCRIBE_EMBED_(type, name, ...)                  \
  ::morvane::meta::Embed<MorvaneSelf, type>{#name, &MorvaneSelf::name, \
                                            ::morvane::meta::FieldOptions{} __VA_ARGS__},

// Inside a struct body: declares the members of FIELDS and the struct's description.
#define MORVANE_FIELDS(Name, FIELDS)                                                               \
  FIELDS(MORVANE_META_DECLARE_, MORVANE_META_DECLARE_)                                             \
  using MorvaneSelf = Name;                                                                        \
  static constexpr auto MorvaneFields() {                                                          \
    return std::tuple{                                                                             \
        FIELDS(MORVANE_META_DESCRIBE_FIELD_, MORVANE_META_DESCRIBE_EMBED_)::morvane::meta::End{}}; \
  }

// The same for a struct derived from Base, whose description comes first.
#define MORVANE_FIELDS_BASE(Name, Base, FIELDS)                                                    \
  FIELDS(MORVANE_META_DECLARE_, MORVANE_META_DECLARE_)                                             \
  using MorvaneSelf = Name;                                                                        \
  static constexpr auto MorvaneFields() {                                                          \
    return std::tuple{                                                                             \
        ::morvane::meta::BaseOf<Name, Base>{},                                                     \
        FIELDS(MORVANE_META_DESCRIBE_FIELD_, MORVANE_META_DESCRIBE_EMBED_)::morvane::meta::End{}}; \
  }
