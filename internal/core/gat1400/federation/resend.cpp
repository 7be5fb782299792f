// The resend after a registration: the pending records of the platform's subscriptions are
// posted again by the outboxes of their receive addresses.
#include <set>
#include <string>

#include "internal/core/gat1400/federation/federation.h"

namespace morvane::gat1400 {

void Federation::NotificationReSend(const std::string& up_id) {
  std::set<std::string> addresses;
  subscribes_.Range([&](const std::string&, const std::shared_ptr<SubscribeInfo>& s) {
    if (s->FormID == up_id) addresses.insert(s->Ext.ReceiveAddr);
    return true;
  });
  for (const auto& address : addresses) outboxes_.Wake(address);
}

}  // namespace morvane::gat1400
