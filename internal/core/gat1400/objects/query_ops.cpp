// Queries of stored objects and tollgates: one page from the store, answered with the objects
// kept in the rows.
#include <memory>
#include <utility>
#include <vector>

#include "internal/core/gat1400/objects/objects.h"

namespace morvane::gat1400 {

// Shared by each analysed kind: FindInput selects the Kind, which supplies the row type, the list
// type and the log text. The filter goes to the store as given, and nothing is sorted or cut here.
template <class FindInput>
Result<typename kinds::ByFindInput<FindInput>::ListObject> Objects::Find(
    const FindInput& in, const page::Filter& filter) const {
  using Kind = kinds::ByFindInput<FindInput>;
  std::vector<typename Kind::Row> rows;
  auto total = store().Rows<Kind>().Find(rows, in, filter);
  if (!total) {
    log().Error(Kind::kFindLog, {{"err", total.error()}});
    if constexpr (std::is_same_v<Kind, kinds::NonMotorVehicles>) {
      // This kind's queries have always answered the store's error inside ErrStore's text.
      return Unexpected(
          web::ErrStore
              .Withf("err[{}] := c.storer.FindNonMotorVehicles(&list, in)", total.error().text())
              .text());
    }
    return Unexpected(total.error());
  }
  typename Kind::ListObject out;
  // The store's count, not the number of rows in this page, so the two may differ when the filter
  // pages the result.
  out.TotalNum = *total;
  auto& items = Kind::Items(out);
  items.reserve(rows.size());
  for (auto& row : rows) {
    // The rows are local to this call, so each object is moved out of its row, and the list keeps
    // the store's order.
    items.push_back(std::make_shared<typename Kind::Object>(std::move(row.Ext)));
  }
  return out;
}

#define MORVANE_INSTANTIATE(Kind)                                                       \
  template Result<kinds::Kind::ListObject> Objects::Find(const kinds::Kind::FindInput&, \
                                                         const page::Filter&) const;
// The template is defined in this source file, so other files can link only against the kinds
// instantiated here.
MORVANE_ANALYSED_KINDS(MORVANE_INSTANTIATE)
#undef MORVANE_INSTANTIATE

Result<TollgateListObject> Objects::FindTollgates(const FindTollgateInput& in,
                                                  const page::Filter& filter) const {
  std::vector<Tollgate> rows;
  auto total = store().FindTollgates(rows, in, filter);
  if (!total) {
    log().Error("FindTollgates", {{"err", total.error()}});
    return Unexpected(total.error());
  }
  TollgateListObject out;
  out.TotalNum = *total;
  out.TollgateObject.reserve(rows.size());
  // Tollgates are held by value, unlike the shared pointers of the analysed kinds.
  for (auto& row : rows) out.TollgateObject.push_back(std::move(row.Ext));
  return out;
}

}  // namespace morvane::gat1400
