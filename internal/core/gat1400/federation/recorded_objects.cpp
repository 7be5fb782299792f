/*
 * Makes the path-only copy of a notification's object list under call_once, so concurrent first
 * callers wait and share one result.
 */
#include "internal/core/gat1400/federation/recorded_objects.h"

#include <utility>

#include "internal/core/gat1400/federation/dispatch_match.h"

namespace morvane::gat1400 {

std::shared_ptr<const SubscribeNotificationObject> RecordedObjects::Get() {
  std::call_once(once_, [this] {
    const SubscribeNotificationObject& n = *notification_;
    if (IsObjectList(n.InfoIDs)) {
      auto form = std::make_shared<SubscribeNotificationObject>();
      form->InfoIDs = n.InfoIDs;
      ShareObjectList(n, *form);
      // VisitImages rewrites image fields in place, so the objects are made separate from the
      // notification's beforehand.
      OwnObjects(*form);
      VisitImages(*form, [this](auto& image) { images_.ForRecord(image.Data, image.StoragePath); });
      form_ = std::move(form);
    }
    notification_.reset();
  });
  return form_;
}

}  // namespace morvane::gat1400
