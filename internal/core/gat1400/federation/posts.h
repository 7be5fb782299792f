// One post of one notification to one receive address, and what became of it.
//
// Plain value types; thread-compatible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "internal/core/gat1400/federation/recorded_objects.h"
#include "internal/core/gat1400/records/notification.h"

namespace morvane::gat1400 {

// One post to one subscriber: the copy it receives, where it goes, and what its record names.
struct SubscriberPost {
  SubscribeNotificationObjectPack pack;
  std::string device_id;
  std::string device_name;
  size_t number = 0;  // the count of posts made of the same notification
  // The notification's objects as its records keep them; nullptr: this post's objects were
  // changed for its subscriber, so its record makes its own.
  std::shared_ptr<RecordedObjects> recorded_objects;
  // Its notification record; 0 before the record is written, or when it could not be.
  int64_t record_id = 0;
  // The copy was read back from its record: file paths stand where the image data goes.
  bool from_record = false;
};

// What a post came to: confirmed by the subscriber, refused by it (every try answered with a
// StatusCode other than 0), or neither (no answer, an answer that is not 2xx, or one without a
// status for the notification), which leaves the notification pending.
enum class Delivery { kDelivered, kRefused, kFailed };

struct PostResult {
  Delivery delivery = Delivery::kFailed;
  int64_t failed_tries = 0;  // tries before the confirmed one, or all of them
  std::string result;        // "OK" or the last failure's text
};

}  // namespace morvane::gat1400
