// The object list of one notification in the form its records keep: shared by the records
// of the posts made of that notification, so that each record does not copy the objects.
//
// Thread-safety: Get may be called from any thread; the form is made once.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "internal/core/gat1400/objects/peer_images.h"
#include "internal/core/gat1400/records/notification.h"

namespace morvane::gat1400 {

// Objects of its own with file paths in place of image data (PeerImages::ForRecord), made by
// the first record that asks; the notification must not change any more. `images` must
// outlive it.
class RecordedObjects {
 public:
  RecordedObjects(std::shared_ptr<const SubscribeNotificationObject> notification,
                  const PeerImages& images)
      : images_(images), notification_(std::move(notification)) {}
  // nullptr when the notification carries no object list.
  std::shared_ptr<const SubscribeNotificationObject> Get();

 private:
  const PeerImages& images_;
  std::once_flag once_;
  std::shared_ptr<const SubscribeNotificationObject> notification_;  // until made
  std::shared_ptr<const SubscribeNotificationObject> form_;          // set once
};

}  // namespace morvane::gat1400
