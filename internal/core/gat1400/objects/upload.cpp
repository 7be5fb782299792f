// Uploads as one operation each: take the list in, keep the upload counted, hand the list to
// the publishing workers. One traits line per uploaded kind says how.
#include <utility>

#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/objects/object_results.h"
#include "pkg/logger/logger.h"

namespace morvane::gat1400 {
namespace {

template <class List>
struct UploadKind;

// Where the list goes on the notification and under which name, whether it counts against
// the sender's daily cap, and how it is taken in.
#define MORVANE_UPLOAD_KIND(List, Member, Counted, Collect)                                   \
  template <>                                                                                 \
  struct UploadKind<List> {                                                                   \
    static constexpr auto member = &SubscribeNotificationObject::Member;                      \
    static constexpr const char* info_ids = #Member;                                          \
    static constexpr bool counted = Counted;                                                  \
    static ResponseStatusListOutput Take(const Core& core, List& list, std::string_view id) { \
      return Collect;                                                                         \
    }                                                                                         \
  };
MORVANE_UPLOAD_KIND(FaceList, FaceObjectList, true, core.CollectFaces(list, id, {}))
MORVANE_UPLOAD_KIND(PersonListInput, PersonObjectList, true, core.CollectPersons(list, id, {}))
MORVANE_UPLOAD_KIND(MotorVehiclesListInput, MotorVehicleObjectList, true,
                    core.CollectMotorVehicle(list, id, {}))
MORVANE_UPLOAD_KIND(NonMotorVehiclesList, NonMotorVehicleObjectList, true,
                    core.CollectNonMotorVehicle(list, id, {}))
MORVANE_UPLOAD_KIND(ThingListInput, ThingObjectList, false, core.CollectThing(list, id))
MORVANE_UPLOAD_KIND(SceneListInput, SceneObjectList, false,
                    StatusList(core.CollectScenes(list, id)))
#undef MORVANE_UPLOAD_KIND

}  // namespace

template <class List>
ResponseStatusListOutput Core::Upload(List list, std::string device_id,
                                      UploadReservation reservation) {
  using Kind = UploadKind<List>;
  ResponseStatusListOutput out = Kind::Take(*this, list, device_id);
  if constexpr (Kind::counted) reservation.Keep();
  auto message = std::make_shared<SubscribeNotificationObject>();
  (*message).*Kind::member = std::move(list);
  message->InfoIDs = Kind::info_ids;
  message->ExecuteOperation = 1;
  message->DeviceID = std::move(device_id);
  if (!federation_.Publish(std::move(message))) {
    logger::Default().Warn("notification dropped: queue closed", {{"InfoIDs", Kind::info_ids}});
  }
  return out;
}

template ResponseStatusListOutput Core::Upload(FaceList, std::string, UploadReservation);
template ResponseStatusListOutput Core::Upload(PersonListInput, std::string, UploadReservation);
template ResponseStatusListOutput Core::Upload(MotorVehiclesListInput, std::string,
                                               UploadReservation);
template ResponseStatusListOutput Core::Upload(NonMotorVehiclesList, std::string,
                                               UploadReservation);
template ResponseStatusListOutput Core::Upload(ThingListInput, std::string, UploadReservation);
template ResponseStatusListOutput Core::Upload(SceneListInput, std::string, UploadReservation);

}  // namespace morvane::gat1400
