// The federation's tables as the console changes them: removing an upper platform's link,
// the sharing entries, and the announcement of device changes to subscribers.
#include <memory>
#include <utility>
#include <vector>

#include "internal/core/gat1400/core.h"

namespace morvane::gat1400 {

void Core::RemoveCascade(std::string_view id) { cascades.Delete(id); }

void Core::StoreShare(ShareInfo entry) {
  std::string key = entry.ID;
  shareInfo.Store(std::move(key), std::make_shared<ShareInfo>(std::move(entry)));
}

void Core::DropShare(std::string_view id) { shareInfo.Delete(id); }

void Core::DropShares(const std::function<bool(const ShareInfo&)>& drop) {
  std::vector<std::string> doomed;
  shareInfo.Range([&](const std::string& key, const std::shared_ptr<ShareInfo>& entry) {
    if (drop(*entry)) doomed.push_back(key);
    return true;
  });
  for (const auto& key : doomed) shareInfo.Delete(key);
}

void Core::AnnounceDevice(int64_t operation, device::APEObject ape) {
  ape.Password.clear();
  auto n = std::make_shared<SubscribeNotificationObject>();
  n->InfoIDs = "DeviceList";
  n->ExecuteOperation = operation;
  n->DeviceID = ape.ApeID;
  device::APEList list;
  list.APEListObject.APEObject.push_back(std::move(ape));
  n->DeviceList = std::move(list);
  Notify.Push(std::move(n));
}

}  // namespace morvane::gat1400
