#include "internal/core/gat1400/federation/entries.h"

#include "internal/core/gat1400/federation/list_access.h"

namespace morvane::gat1400 {

ShareInfo NewShareInfo(std::string_view platform_id, std::string_view ape_id, ShareFlags flags) {
  ShareInfo info;
  info.ID = ShareInfoKey(platform_id, ape_id);
  info.PlatformID = platform_id;
  info.APEID = ape_id;
  // Device lists always go; each list with a flag of its own goes by that flag.
  info.InfoIDs.emplace("DeviceList", true);
  for (const ListKind& kind : kListKinds) {
    if (kind.gate.kind() == ShareGate::Kind::kFlag) {
      info.InfoIDs.emplace(std::string(kind.info_ids), flags.*kind.gate.flag());
    }
  }
  return info;
}

std::string ShareInfoKey(std::string_view platform_id, std::string_view ape_id) {
  std::string key;
  key.reserve(platform_id.size() + ape_id.size());
  key.append(platform_id).append(ape_id);
  return key;
}

}  // namespace morvane::gat1400
