// Which upper platform may receive each list that goes upward: the table of list kinds and the
// one rule that reads it, applied to every post this server makes (live dispatch, forwarding
// of lower platforms' notifications, and records posted again).
//
// The sharing table is the access right. A list of a device goes to an upper platform only
// through a sharing row of that device with it: object lists with a flag of their own need
// that flag, the other lists only the row; a device status list keeps the entries of the
// devices shared with it. A lower platform's own lists (its uploads and the notifications it
// sends) go only to the upper platforms of its restriction. A list whose kind has no entry in
// the table goes to nobody, and an uploaded kind without one does not build.
//
// Pure functions over the caller's values and the sharing entries; thread-safe.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/device/ape.h"
#include "internal/core/gat1400/federation/entries.h"
#include "pkg/async/map.h"

namespace morvane::gat1400 {

// What of a device's sharing row with an upper platform lets a list through.
class ShareGate {
 public:
  enum class Kind {
    kRow,         // the row exists
    kFlag,        // the row exists and its flag for the list is set
    kEachStatus,  // each status entry goes when its own device has a row
  };
  static constexpr ShareGate Row() { return ShareGate(Kind::kRow, nullptr); }
  static constexpr ShareGate Flag(bool ShareFlags::*flag) { return ShareGate(Kind::kFlag, flag); }
  static constexpr ShareGate EachStatus() { return ShareGate(Kind::kEachStatus, nullptr); }

  constexpr Kind kind() const { return kind_; }
  // The flag of a kFlag gate; nullptr for the others.
  constexpr bool ShareFlags::*flag() const { return flag_; }

 private:
  constexpr ShareGate(Kind kind, bool ShareFlags::*flag) : kind_(kind), flag_(flag) {}
  Kind kind_;
  bool ShareFlags::*flag_;
};

// One kind of list: its name in InfoIDs, the subscription-detail code a subscription names to
// receive it, and its gate. Every entry names all three.
struct ListKind {
  constexpr ListKind(std::string_view list, std::string_view code, ShareGate share_gate)
      : info_ids(list), detail_code(code), gate(share_gate) {}
  std::string_view info_ids;
  std::string_view detail_code;
  ShareGate gate;
};

inline constexpr std::array kListKinds = {
    ListKind("DeviceList", "3", ShareGate::Row()),
    ListKind("DeviceStatusList", "4", ShareGate::EachStatus()),
    ListKind("APSObjectList", "5", ShareGate::Row()),
    ListKind("APSStatusObjectList", "6", ShareGate::Row()),
    ListKind("PersonObjectList", "11", ShareGate::Flag(&ShareFlags::person)),
    ListKind("FaceObjectList", "12", ShareGate::Flag(&ShareFlags::face)),
    ListKind("MotorVehicleObjectList", "13", ShareGate::Flag(&ShareFlags::motor_vehicle)),
    ListKind("NonMotorVehicleObjectList", "14", ShareGate::Flag(&ShareFlags::non_motor_vehicle)),
    ListKind("ThingObjectList", "15", ShareGate::Row()),
    ListKind("SceneObjectList", "16", ShareGate::Row()),
};

// The entry of list `info_ids` (exact name), or nullptr.
constexpr const ListKind* FindListKind(std::string_view info_ids) {
  for (const ListKind& kind : kListKinds) {
    if (kind.info_ids == info_ids) return &kind;
  }
  return nullptr;
}

// Where a list comes from, as the rule sees it.
struct ListSource {
  // A lower platform's own list: the upper platforms of its restriction. nullopt: the list of
  // the device `device_id`, which its sharing rows let through.
  std::optional<std::vector<std::string>> restriction;
  std::string device_id;
  // For a device deleted in the console: the upper platforms it was shared with then. Its
  // sharing rows are gone; these stand for them.
  std::optional<std::vector<std::string>> shared_with;
};

// What one upper platform may receive of one list.
enum class Access {
  kNothing,
  kAll,
  kSharedEntries,  // of a status list, the entries of the devices shared with it
};

// The rule: what upper platform `up_id` may receive of a list of `kind` from `source`, by
// `shares` (the sharing entries, key ShareInfoKey).
Access ListAccess(const ListKind& kind, const ListSource& source, std::string_view up_id,
                  const async::Map<ShareInfo>& shares);

// The entries of `list` whose device is shared with `up_id`.
device::APEStatusList SharedStatuses(const device::APEStatusList& list, std::string_view up_id,
                                     const async::Map<ShareInfo>& shares);

}  // namespace morvane::gat1400
