/*
 * Answers from its arguments alone. A source's restriction settles the answer before the kind is
 * looked at; otherwise the kind's gate does, from the platforms remembered for a deleted device or
 * from the sharing entries. For a status list the answer only says that entries must be picked,
 * and SharedStatuses does the picking, by the device of each entry.
 */
#include "internal/core/gat1400/federation/list_access.h"

#include <algorithm>

namespace morvane::gat1400 {
namespace {

bool Names(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

Access ListAccess(const ListKind& kind, const ListSource& source, std::string_view up_id,
                  const async::Map<ShareInfo>& shares) {
  // An empty restriction still counts as one and lets nobody through; only nullopt goes on to the
  // gate.
  if (source.restriction)
    return Names(*source.restriction, up_id) ? Access::kAll : Access::kNothing;
  switch (kind.gate.kind()) {
    case ShareGate::Kind::kEachStatus:
      return Access::kSharedEntries;
    case ShareGate::Kind::kRow:
      if (source.shared_with) {
        return Names(*source.shared_with, up_id) ? Access::kAll : Access::kNothing;
      }
      return shares.Load(ShareInfoKey(up_id, source.device_id)) ? Access::kAll : Access::kNothing;
    case ShareGate::Kind::kFlag: {
      // A deleted device's flags are gone with its rows: only its device list goes on.
      if (source.shared_with) return Access::kNothing;
      const auto share = shares.Load(ShareInfoKey(up_id, source.device_id));
      if (!share) return Access::kNothing;
      const auto flag = share->InfoIDs.find(kind.info_ids);
      // A flag missing from InfoIDs refuses just as one set to false does.
      return flag != share->InfoIDs.end() && flag->second ? Access::kAll : Access::kNothing;
    }
  }
  return Access::kNothing;
}

device::APEStatusList SharedStatuses(const device::APEStatusList& list, std::string_view up_id,
                                     const async::Map<ShareInfo>& shares) {
  device::APEStatusList out;
  out.APEStatusListObject.TotalNum = list.APEStatusListObject.TotalNum;
  for (const auto& status : list.APEStatusListObject.APEStatusObject) {
    if (shares.Load(ShareInfoKey(up_id, status.ApeID))) {
      out.APEStatusListObject.APEStatusObject.push_back(status);
    }
  }
  return out;
}

}  // namespace morvane::gat1400
