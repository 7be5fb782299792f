// The federation's tables as the console changes them: removing an upper platform's link,
// the sharing entries, and the announcement of device changes to subscribers.
#include <memory>
#include <utility>
#include <vector>

#include "internal/core/gat1400/federation/federation.h"
#include "internal/core/gat1400/federation/list_access.h"

namespace morvane::gat1400 {

static_assert(FindListKind("DeviceList"), "device lists need an entry in the list kinds");

void Federation::RemoveCascade(std::string_view id) { cascades_.Delete(id); }

void Federation::StoreShare(ShareInfo entry) {
  std::string key = entry.ID;
  shares_.Store(std::move(key), std::make_shared<ShareInfo>(std::move(entry)));
}

std::shared_ptr<const ShareInfo> Federation::GetShare(std::string_view key) const {
  return shares_.Load(key);
}

size_t Federation::ShareCount() const { return shares_.Size(); }

void Federation::DropShare(std::string_view id) { shares_.Delete(id); }

void Federation::DropShares(const std::function<bool(const ShareInfo&)>& drop) {
  std::vector<std::string> doomed;
  shares_.Range([&](const std::string& key, const std::shared_ptr<ShareInfo>& entry) {
    if (drop(*entry)) doomed.push_back(key);
    return true;
  });
  for (const auto& key : doomed) shares_.Delete(key);
}

void Federation::AnnounceDevice(int64_t operation, device::APEObject ape) {
  ape.Password.clear();
  auto n = std::make_shared<SubscribeNotificationObject>();
  n->InfoIDs = "DeviceList";
  n->ExecuteOperation = operation;
  n->DeviceID = ape.ApeID;
  device::APEList list;
  list.APEListObject.APEObject.push_back(std::move(ape));
  n->DeviceList = std::move(list);
  if (operation == kDeviceDeleted) {
    // Dispatch runs later, when the device's sharing entries may be gone: where it was shared
    // goes along.
    auto& shared_with = n->SharedWith.emplace();
    shares_.Range([&](const std::string&, const std::shared_ptr<ShareInfo>& entry) {
      if (entry->APEID == n->DeviceID) shared_with.push_back(entry->PlatformID);
      return true;
    });
  }
  notify_.Push(std::move(n));
}

}  // namespace morvane::gat1400
