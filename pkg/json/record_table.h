// The JSON view of a described record: its keys in writing order, flattened.
//
// A record's description (pkg/meta/record.h) nests: a base comes first, an embedded record's
// fields appear as the record's own. This file walks a description once per record type and
// builds a flat table of slots, one per JSON key, each knowing how to reach its member from the
// top record and how to read, write and test it. Exclusions (an embed's Exclude list), NoJson
// and the omit-empty rule are settled here, so the encoder and decoder only loop over slots.
//
// Omit-empty rule of a slot: an embed marked Always forces the key out always; otherwise a field
// marked Always is always written; otherwise the key is left out when empty if the field, its
// own record or an enclosing embed asks for OmitEmpty. A std::optional member is left out when
// absent in every case.
//
// Tables are built on first use (thread-safe static initialisation) and never change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "pkg/json/reader.h"
#include "pkg/meta/record.h"

namespace morvane::json {

// Reading and writing of one C++ type; specialised in codec.h.
template <class T>
struct Codec;

namespace internal {

inline constexpr size_t kMaxNesting = 6;  // bases and embeds between a record and a field
using OwnerStep = void* (*)(void* owner);

struct Slot {
  std::string_view key;
  std::string comma_key;  // ,"Key":
  bool omit_empty = false;
  uint32_t flags = 0;  // the field's own flags (meta::FieldFlag)
  uint8_t depth = 0;
  std::array<OwnerStep, kMaxNesting> steps{};
  ReadResult (*read)(Reader& reader, void* owner) = nullptr;
  void (*write)(std::string& out, const void* owner, uint32_t flags) = nullptr;
  bool (*is_empty)(const void* owner) = nullptr;

  // The record that holds this slot's member, from the top record.
  void* Owner(void* record) const {
    for (uint8_t i = 0; i < depth; ++i) record = steps[i](record);
    return record;
  }
  const void* Owner(const void* record) const {
    // The steps only compute addresses; nothing is written through them here.
    return Owner(const_cast<void*>(record));
  }
};

// Hash and equality of keys without regard to ASCII letter case.
struct FoldedHash {
  size_t operator()(std::string_view s) const;
};
struct FoldedEqual {
  bool operator()(std::string_view a, std::string_view b) const;
};

class RecordTable {
 public:
  explicit RecordTable(std::vector<Slot> slots);

  const std::vector<Slot>& slots() const { return slots_; }
  // The slot that a JSON key fills: the exact key first, then the first slot whose key equals
  // it without regard to case; nullptr when none does.
  const Slot* Find(std::string_view key) const;

 private:
  std::vector<Slot> slots_;
  std::unordered_map<std::string_view, uint32_t> exact_;
  std::unordered_map<std::string_view, uint32_t, FoldedHash, FoldedEqual> folded_;
};

// Settings that an enclosing embed passes to the fields inside it.
struct Scope {
  uint8_t depth = 0;
  std::array<OwnerStep, kMaxNesting> steps{};
  bool force_always = false;
  bool force_omit = false;
  bool no_json = false;
  std::array<const meta::FieldOptions*, kMaxNesting> excluders{};
  uint8_t excluder_count = 0;

  bool Excludes(std::string_view key) const {
    for (uint8_t i = 0; i < excluder_count; ++i) {
      if (excluders[i]->Excludes(key)) return true;
    }
    return false;
  }
};

template <class T, size_t I>
inline constexpr auto kEntry = std::get<I>(meta::Fields<T>());

template <class T, size_t I>
using EntryType = std::remove_cvref_t<decltype(kEntry<T, I>)>;

template <class T, size_t I>
void* EmbedStep(void* owner) {
  return &(static_cast<T*>(owner)->*kEntry<T, I>.member);
}

template <class T, class Base>
void* BaseStep(void* owner) {
  return static_cast<Base*>(static_cast<T*>(owner));
}

template <class T, size_t I>
ReadResult ReadMember(Reader& reader, void* owner) {
  using V = typename EntryType<T, I>::value_type;
  return Codec<V>::Read(reader, static_cast<T*>(owner)->*kEntry<T, I>.member);
}

template <class T, size_t I>
void WriteMember(std::string& out, const void* owner, uint32_t flags) {
  using V = typename EntryType<T, I>::value_type;
  Codec<V>::Write(out, static_cast<const T*>(owner)->*kEntry<T, I>.member, flags);
}

template <class T, size_t I>
bool MemberIsEmpty(const void* owner) {
  using V = typename EntryType<T, I>::value_type;
  return Codec<V>::IsEmpty(static_cast<const T*>(owner)->*kEntry<T, I>.member);
}

template <class V>
constexpr bool kIsOptional = false;
template <class V>
constexpr bool kIsOptional<std::optional<V>> = true;

template <class T, size_t Depth>
void AppendSlots(std::vector<Slot>& out, const Scope& scope);

template <class T, size_t Depth, size_t I>
void AppendEntry(std::vector<Slot>& out, const Scope& scope) {
  using E = EntryType<T, I>;
  constexpr const E& entry = kEntry<T, I>;
  if constexpr (meta::IsBase<E>::value) {
    static_assert(Depth < kMaxNesting, "records nest too deeply for the JSON table");
    Scope inner = scope;
    inner.steps[inner.depth++] = &BaseStep<T, typename E::value_type>;
    AppendSlots<typename E::value_type, Depth + 1>(out, inner);
  } else if constexpr (meta::IsEmbed<E>::value) {
    static_assert(Depth < kMaxNesting, "records nest too deeply for the JSON table");
    Scope inner = scope;
    inner.steps[inner.depth++] = &EmbedStep<T, I>;
    if (entry.options.Has(meta::kNoJson)) inner.no_json = true;
    if (entry.options.Has(meta::kAlways)) inner.force_always = true;
    if (entry.options.Has(meta::kOmitEmpty)) inner.force_omit = true;
    if (!entry.options.exclude.empty()) inner.excluders[inner.excluder_count++] = &entry.options;
    AppendSlots<typename E::value_type, Depth + 1>(out, inner);
  } else if constexpr (meta::IsField<E>::value) {
    using V = typename E::value_type;
    const std::string_view key = entry.json_key();
    if (scope.no_json || entry.options.Has(meta::kNoJson) || scope.Excludes(key)) return;
    Slot slot;
    slot.key = key;
    slot.comma_key.reserve(key.size() + 4);
    slot.comma_key.append(",\"").append(key).append("\":");
    if constexpr (kIsOptional<V>) {
      slot.omit_empty = true;
    } else if (scope.force_always || entry.options.Has(meta::kAlways)) {
      slot.omit_empty = false;
    } else {
      slot.omit_empty = entry.options.Has(meta::kOmitEmpty) ||
                        meta::Options<T>().Has(meta::kOmitEmpty) || scope.force_omit;
    }
    slot.flags = entry.options.flags;
    slot.depth = scope.depth;
    slot.steps = scope.steps;
    slot.read = &ReadMember<T, I>;
    slot.write = &WriteMember<T, I>;
    slot.is_empty = &MemberIsEmpty<T, I>;
    out.push_back(std::move(slot));
  }
}

template <class T, size_t Depth, size_t... I>
void AppendEntries(std::vector<Slot>& out, const Scope& scope, std::index_sequence<I...>) {
  (AppendEntry<T, Depth, I>(out, scope), ...);
}

template <class T, size_t Depth>
void AppendSlots(std::vector<Slot>& out, const Scope& scope) {
  constexpr size_t n = std::tuple_size_v<decltype(meta::Fields<T>())>;
  AppendEntries<T, Depth>(out, scope, std::make_index_sequence<n>{});
}

// The table of T, built on first use.
template <meta::Described T>
const RecordTable& TableOf() {
  static const RecordTable table = [] {
    std::vector<Slot> slots;
    AppendSlots<T, 0>(slots, Scope{});
    return RecordTable(std::move(slots));
  }();
  return table;
}

}  // namespace internal
}  // namespace morvane::json
