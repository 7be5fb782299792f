// Queries of stored objects and tollgates: one page from the store, answered with the objects
// kept in the rows.
#include <memory>
#include <utility>
#include <vector>

#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/objects/object_kinds.h"
#include "pkg/logger/logger.h"

namespace morvane::gat1400 {
namespace {

template <class Kind, class Input, class Find>
Result<typename Kind::ListObject> FindObjects(const Input& in, const page::Filter& filter,
                                              Find&& find) {
  std::vector<typename Kind::Row> rows;
  auto total = find(rows, in, filter);
  if (!total) {
    logger::Default().Error(Kind::kFindLog, {{"err", total.error()}});
    return Unexpected(total.error());
  }
  typename Kind::ListObject out;
  out.TotalNum = *total;
  auto& items = Kind::Items(out);
  items.reserve(rows.size());
  for (auto& row : rows) {
    items.push_back(std::make_shared<typename Kind::Object>(std::move(row.Ext)));
  }
  return out;
}

}  // namespace

Result<FaceListObject> Core::FindFaces(const FindFacesInput& in, const page::Filter& filter) const {
  return FindObjects<kinds::Faces>(
      in, filter, [this](auto& rows, auto& i, auto& f) { return storer().FindFaces(rows, i, f); });
}

Result<PersonListObject> Core::FindPersons(const FindPersonsInput& in,
                                           const page::Filter& filter) const {
  return FindObjects<kinds::Persons>(in, filter, [this](auto& rows, auto& i, auto& f) {
    return storer().FindPersons(rows, i, f);
  });
}

Result<MotorVehicleListObject> Core::FindMotorVehicles(const FindMotorVehicleInput& in,
                                                       const page::Filter& filter) const {
  return FindObjects<kinds::MotorVehicles>(in, filter, [this](auto& rows, auto& i, auto& f) {
    return storer().FindMotorVehicles(rows, i, f);
  });
}

Result<NonMotorVehicleListObject> Core::FindNonMotorVehicles(const FindNonMotorVehiclesInput& in,
                                                             const page::Filter& filter) const {
  auto found = FindObjects<kinds::NonMotorVehicles>(
      in, filter,
      [this](auto& rows, auto& i, auto& f) { return storer().FindNonMotorVehicles(rows, i, f); });
  if (!found) {
    return Unexpected(
        web::ErrStore
            .Withf("err[{}] := c.storer.FindNonMotorVehicles(&list, in)", found.error().text())
            .text());
  }
  return found;
}

Result<TollgateListObject> Core::FindTollgates(const FindTollgateInput& in,
                                               const page::Filter& filter) const {
  std::vector<Tollgate> rows;
  auto total = storer().FindTollgates(rows, in, filter);
  if (!total) {
    logger::Default().Error("FindTollgates", {{"err", total.error()}});
    return Unexpected(total.error());
  }
  TollgateListObject out;
  out.TotalNum = *total;
  out.TollgateObject.reserve(rows.size());
  for (auto& row : rows) out.TollgateObject.push_back(std::move(row.Ext));
  return out;
}

}  // namespace morvane::gat1400
