// The rules of the data dictionaries: adding, renaming, listing and deleting types, and
// adding, editing, listing and deleting their entries.
//
// Default types and entries are protected: a default type can be neither renamed nor
// deleted, a default entry neither edited nor deleted. Every entry needs an existing type of
// its code. Every failure is a web kit error (pkg/web/error.h): rule failures carry the
// messages below, a store failure is ErrStore with a detail naming the failed store call.
//
// Thread-safety: the Core holds only its stores and may be called from any thread; the one
// change of several rows (a type with its entries) runs in one transaction of the store.
#pragma once

#include <memory>
#include <string_view>

#include "internal/core/dict/dict.h"
#include "internal/core/dict/storer.h"
#include "pkg/page/pager.h"
#include "pkg/web/error.h"

namespace morvane::dict {

template <class T>
using Outcome = web::KitResult<T>;

inline constexpr std::string_view kMsgCodeEmpty = "编码不能为空";
inline constexpr std::string_view kMsgNameEmpty = "名称不能为空";
inline constexpr std::string_view kMsgCodeExists = "编码已存在";
inline constexpr std::string_view kMsgIDEmpty = "ID不能为空";
inline constexpr std::string_view kMsgDictMissing = "字典不存在";
inline constexpr std::string_view kMsgDefaultNoEdit = "系统默认参数无法修改";
inline constexpr std::string_view kMsgDefaultNoDelete = "系统默认参数无法删除";
inline constexpr std::string_view kMsgDefaultEntryNoDelete = "系统字典不可删除";
inline constexpr std::string_view kMsgDictDuplicate = "字典重复";
inline constexpr std::string_view kMsgLabelEmpty = "标签不能为空";
inline constexpr std::string_view kMsgValueEmpty = "值不能为空";
inline constexpr std::string_view kMsgCodeUnknown = "编码不存在";

class Core {
 public:
  // One store for both tables.
  explicit Core(std::shared_ptr<Storer> store) : types_(store), datas_(std::move(store)) {}

  // ---- Types ----
  // A new type with ID and code = the code without surrounding blanks, the name trimmed, not
  // default. An empty code (after trimming) or an empty name (before trimming, so a name of
  // blanks is stored empty) is refused; a taken code is ErrBadRequest "编码已存在".
  Outcome<DictType> AddDictType(std::string_view code, std::string_view name) const;
  // Sets the name of a non-default type (as given, not trimmed). A missing type is
  // ErrBadRequest "字典不存在", a default one ErrUsedLogic "系统默认参数无法修改".
  Outcome<void> EditDictType(std::string_view id, std::string_view name) const;
  // Deletes a non-default type and every entry of its code.
  Outcome<void> DeleteDictType(std::string_view id) const;
  // One page of the types whose name holds `name`, in ID order, and the number of them all.
  Outcome<Found<DictType>> FindDictType(std::string_view name,
                                        const page::PagerFilter& filter) const;

  // ---- Entries ----
  // A new entry of ID code "_" value (the value trimmed), not default. An entry without
  // label, value, code or without a type of its code is refused; a taken ID is
  // ErrBadRequest "字典重复".
  Outcome<DictData> AddDictData(const DictDataInput& in) const;
  // Replaces every field of a non-default entry but its ID, creation time and default flag,
  // under the rules of AddDictData; the ID is kept even when code or value change. A
  // missing entry is ErrNotFound.
  Outcome<DictData> EditDictData(std::string_view id, const DictDataInput& in) const;
  // Deletes a non-default entry; a missing one is ErrNotFound "字典不存在".
  Outcome<void> DeleteDictData(std::string_view id) const;
  // The entries of `in.Code` (label holding `in.Label` when given) by sort, kept only where
  // their flag equals `in.Flag`; the total counts them before that flag filter.
  Outcome<Found<DictData>> FindDictData(const FindDictDataInput& in) const;
  // Every entry in the store's order, and their number.
  Outcome<Found<DictData>> FindDictDatas() const;

 private:
  // The entry rule shared by add and edit: label, value and code present, in that order,
  // and a type of that code stored.
  Outcome<void> CheckDictData(const DictData& entry) const;

  const std::shared_ptr<TypeStorer> types_;
  const std::shared_ptr<DataStorer> datas_;
};

}  // namespace morvane::dict
