#include "internal/core/gat1400/federation/entries.h"

namespace morvane::gat1400 {

ShareInfo NewShareInfo(std::string_view platform_id, std::string_view ape_id, ShareFlags flags) {
  ShareInfo info;
  info.ID = ShareInfoKey(platform_id, ape_id);
  info.PlatformID = platform_id;
  info.APEID = ape_id;
  info.InfoIDs = {
      {"DeviceList", true},
      {"PersonObjectList", flags.person},
      {"FaceObjectList", flags.face},
      {"MotorVehicleObjectList", flags.motor_vehicle},
      {"NonMotorVehicleObjectList", flags.non_motor_vehicle},
  };
  return info;
}

std::string ShareInfoKey(std::string_view platform_id, std::string_view ape_id) {
  std::string key;
  key.reserve(platform_id.size() + ape_id.size());
  key.append(platform_id).append(ape_id);
  return key;
}

}  // namespace morvane::gat1400
