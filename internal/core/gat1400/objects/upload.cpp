// Uploads as one operation each: take the list in, keep what it stored counted, hand what was
// stored to the publishing workers. The kinds table says where the list goes on the
// notification, under which name, and whether it counts against the sender's daily cap.
#include <algorithm>
#include <utility>

#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/federation/list_access.h"
#include "internal/core/gat1400/objects/object_results.h"

namespace morvane::gat1400 {
namespace {

template <class Kind, class List>
auto& ItemsOf(List& list) {
  if constexpr (requires { typename Kind::FindInput; }) {
    return Kind::Items(Kind::Listed(list));
  } else {
    return Kind::Items(list);
  }
}

}  // namespace

template <class List>
ResponseStatusListOutput Core::Upload(List list, std::string device_id,
                                      UploadReservation reservation) {
  using Kind = kinds::ByUpload<List>;
  // Who may receive the list upward is decided by its kind's entry.
  static_assert(FindListKind(Kind::kInfoIDs), "an uploaded kind needs an entry in the list kinds");
  auto& items = ItemsOf<Kind>(list);
  ResponseStatusListOutput out;
  if constexpr (Kind::kCounted) {
    // The reservation holds the one object that admission counted; the others are counted
    // now, as far as the cap allows, and what is not stored is given back.
    const auto objects =
        std::count_if(items.begin(), items.end(), [](const auto& object) { return bool(object); });
    Intake intake = objects_.Ingest(list, device_id, reservation.Grow(objects));
    reservation.Settle(intake.counted);
    out = std::move(intake.out);
  } else {
    out = objects_.Collect(list, device_id);
  }
  KeepStored(items, out.ResponseStatusListObject.ResponseStatusObject);
  auto message = std::make_shared<SubscribeNotificationObject>();
  (*message).*Kind::kNotified = std::move(list);
  message->InfoIDs = Kind::kInfoIDs;
  message->ExecuteOperation = 1;
  message->DeviceID = std::move(device_id);
  if (!federation_.Publish(std::move(message))) {
    log_.Warn("notification dropped: queue closed", {{"InfoIDs", Kind::kInfoIDs}});
  }
  return out;
}

#define MORVANE_INSTANTIATE(Kind)                                                      \
  template ResponseStatusListOutput Core::Upload(kinds::Kind::UploadList, std::string, \
                                                 UploadReservation);
MORVANE_ANALYSED_KINDS(MORVANE_INSTANTIATE)
MORVANE_INSTANTIATE(Things)
MORVANE_INSTANTIATE(Scenes)
#undef MORVANE_INSTANTIATE

}  // namespace morvane::gat1400
