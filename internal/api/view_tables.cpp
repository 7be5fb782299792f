/*
 * Converts device registry rows into entries of the view core's shared tables, and device changes
 * into messages on its queue.
 */
#include "internal/api/view_tables.h"

#include <memory>
#include <utility>
#include <vector>

namespace morvane::api {

void AddCascade(gat1400::Core& core, const device::Cascade& row) {
  core.AddCascade(device::ToLink(row));
}

void StoreShareInfo(gat1400::Core& core, const device::APEShare& row) {
  auto entry = std::make_shared<gat1400::ShareInfo>(
      gat1400::NewShareInfo(row.PlatformID, row.APEID,
                            {.person = row.Person,
                             .face = row.Face,
                             .motor_vehicle = row.MotorVehicle,
                             .non_motor_vehicle = row.NonMotorVehicle}));
  // Set before Store, because other threads can read the entry once it is in the map.
  entry->ID = row.ID;
  core.shareInfo.Store(row.ID, std::move(entry));
}

void DropShareInfo(gat1400::Core& core,
                   const std::function<bool(const gat1400::ShareInfo&)>& drop) {
  // Keys are collected first and deleted after Range has ended, so the map is not changed while it
  // is being walked.
  std::vector<std::string> doomed;
  core.shareInfo.Range([&](const std::string& key, const std::shared_ptr<gat1400::ShareInfo>& e) {
    if (drop(*e)) doomed.push_back(key);
    return true;
  });
  for (const auto& key : doomed) core.shareInfo.Delete(key);
}

void AnnounceDevice(gat1400::Core& core, int64_t operation, device::APEObject ape) {
  // `ape` is this function's own copy, so the caller's object keeps its password.
  ape.Password.clear();
  auto n = std::make_shared<gat1400::SubscribeNotificationObject>();
  n->InfoIDs = "DeviceList";
  n->ExecuteOperation = operation;
  // Must be read before `ape` is moved into the list below.
  n->DeviceID = ape.ApeID;
  device::APEList list;
  list.APEListObject.APEObject.push_back(std::move(ape));
  n->DeviceList = std::move(list);
  core.Notify.Push(std::move(n));
}

}  // namespace morvane::api
