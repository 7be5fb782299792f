// Rows of the view-library tables.
//
// Each row stores its standard object whole, as JSON text, in the column `ext`. The fields
// listed here come after the row head: text `id` (the ID of the object held, or of the lower
// platform), `created_at`, `updated_at`; notification records have an integer `id` that the
// database assigns. Column names are the snake-case forms of the member names. Plain value
// types; thread-compatible.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/gat1400/records/disposition.h"
#include "internal/core/gat1400/records/face.h"
#include "internal/core/gat1400/records/motor_vehicle.h"
#include "internal/core/gat1400/records/non_motor_vehicle.h"
#include "internal/core/gat1400/records/notification.h"
#include "internal/core/gat1400/records/person.h"
#include "internal/core/gat1400/records/scene.h"
#include "internal/core/gat1400/records/subscribe.h"
#include "internal/core/gat1400/records/thing.h"
#include "internal/core/gat1400/records/tollgate.h"
#include "internal/core/gat1400/records/video_slice.h"
#include "pkg/meta/record.h"
#include "pkg/orm/model.h"

namespace morvane::gat1400 {

// Column settings shared by the rows.
#define MORVANE_GAT1400_TEXT_COLUMN .NotNull().Default("''")
#define MORVANE_GAT1400_EXT_COLUMN .SqlType("jsonb").Default("'{}'")

// `DeviceID`: the device the object came from; empty for disposition alarms.
#define MORVANE_GAT1400_DEVICE_COLUMN(F) F(std::string, DeviceID, MORVANE_GAT1400_TEXT_COLUMN)
// The same for faces, persons and both kinds of vehicles, indexed with created_at behind it:
// the statistics of one device and the device's time-range queries read that index.
#define MORVANE_GAT1400_OBJECT_DEVICE_COLUMN(F) \
  F(std::string, DeviceID,                      \
    MORVANE_GAT1400_TEXT_COLUMN.Index("idx_{table}_device_id_created_at").IndexWith("created_at"))

// `OwnerID`: the sender that stored the row, as admission let it through (a device or a lower
// platform; empty for the console), never a field of the object. Only the owner replaces the
// row; the object's own DeviceID stays data.
#define MORVANE_GAT1400_OWNER_COLUMN(F) \
  F(std::string, OwnerID, .NoJson() MORVANE_GAT1400_TEXT_COLUMN)
// `Files`: the paths of the files that the object's own upload wrote, recorded as they were
// written. A deletion removes these and no other file. nullopt (NULL) in a row stored before
// files were recorded.
#define MORVANE_GAT1400_FILES_COLUMN(F) \
  F(std::optional<std::vector<std::string>>, Files, .NoJson().SqlType("text[]"))
// Both, for the rows of uploaded objects with images.
#define MORVANE_GAT1400_UPLOAD_COLUMNS(F) \
  MORVANE_GAT1400_OWNER_COLUMN(F)         \
  MORVANE_GAT1400_FILES_COLUMN(F)
// The same for faces, persons and both kinds of vehicles, the owner indexed with created_at
// behind it: a device's count of the day reads that index.
#define MORVANE_GAT1400_OBJECT_UPLOAD_COLUMNS(F)                                   \
  F(std::string, OwnerID,                                                          \
    .NoJson() MORVANE_GAT1400_TEXT_COLUMN.Index("idx_{table}_owner_id_created_at") \
        .IndexWith("created_at"))                                                  \
  MORVANE_GAT1400_FILES_COLUMN(F)

// How sending a row on went: `result` ("OK" or the last error text) and `try_count`.
#define MORVANE_GAT1400_SEND_COLUMNS(F)                              \
  F(std::string, Result, .Key("result") MORVANE_GAT1400_TEXT_COLUMN) \
  F(int64_t, TryCount, .Key("try_count").NotNull().Default("0"))
// Where a subscription or disposition came from (`IsUP`, `FormID`), then its send columns.
#define MORVANE_GAT1400_LINK_COLUMNS(F)               \
  F(bool, IsUP, .NotNull().Default("false"))          \
  F(std::string, FormID, MORVANE_GAT1400_TEXT_COLUMN) \
  MORVANE_GAT1400_SEND_COLUMNS(F)

struct Face : orm::ModelWithStrID {
  static constexpr std::string_view kTable = "faces";
#define MORVANE_FACE_FIELDS(F, E)                \
  MORVANE_GAT1400_OBJECT_DEVICE_COLUMN(F)        \
  F(FaceObject, Ext, MORVANE_GAT1400_EXT_COLUMN) \
  MORVANE_GAT1400_OBJECT_UPLOAD_COLUMNS(F)
  MORVANE_FIELDS_BASE(Face, orm::ModelWithStrID, MORVANE_FACE_FIELDS)
#undef MORVANE_FACE_FIELDS
};

struct Person : orm::ModelWithStrID {
  static constexpr std::string_view kTable = "persons";
#define MORVANE_PERSON_FIELDS(F, E)                \
  MORVANE_GAT1400_OBJECT_DEVICE_COLUMN(F)          \
  F(PersonObject, Ext, MORVANE_GAT1400_EXT_COLUMN) \
  MORVANE_GAT1400_OBJECT_UPLOAD_COLUMNS(F)
  MORVANE_FIELDS_BASE(Person, orm::ModelWithStrID, MORVANE_PERSON_FIELDS)
#undef MORVANE_PERSON_FIELDS
};

// `PlateNo` copies the object's plate number into a column of its own for queries, which read
// a plate's vehicles newest first.
struct MotorVehicle : orm::ModelWithStrID {
  static constexpr std::string_view kTable = "motor_vehicles";
#define MORVANE_MOTOR_VEHICLE_FIELDS(F, E)                                                        \
  MORVANE_GAT1400_OBJECT_DEVICE_COLUMN(F)                                                         \
  F(std::string, PlateNo,                                                                         \
    MORVANE_GAT1400_TEXT_COLUMN.Index("idx_{table}_plate_no_created_at").IndexWith("created_at")) \
  F(MotorVehicleObject, Ext, MORVANE_GAT1400_EXT_COLUMN.NotNull())                                \
  MORVANE_GAT1400_OBJECT_UPLOAD_COLUMNS(F)
  MORVANE_FIELDS_BASE(MotorVehicle, orm::ModelWithStrID, MORVANE_MOTOR_VEHICLE_FIELDS)
#undef MORVANE_MOTOR_VEHICLE_FIELDS
};

struct NonMotorVehicle : orm::ModelWithStrID {
  static constexpr std::string_view kTable = "none_motor_vehicles";
#define MORVANE_NON_MOTOR_VEHICLE_FIELDS(F, E)                        \
  MORVANE_GAT1400_OBJECT_DEVICE_COLUMN(F)                             \
  F(NonMotorVehicleObject, Ext, MORVANE_GAT1400_EXT_COLUMN.NotNull()) \
  MORVANE_GAT1400_OBJECT_UPLOAD_COLUMNS(F)
  MORVANE_FIELDS_BASE(NonMotorVehicle, orm::ModelWithStrID, MORVANE_NON_MOTOR_VEHICLE_FIELDS)
#undef MORVANE_NON_MOTOR_VEHICLE_FIELDS
};

struct Scene : orm::ModelWithStrID {
  static constexpr std::string_view kTable = "scenes";
#define MORVANE_SCENE_FIELDS(F, E)                \
  MORVANE_GAT1400_DEVICE_COLUMN(F)                \
  F(SceneObject, Ext, MORVANE_GAT1400_EXT_COLUMN) \
  MORVANE_GAT1400_UPLOAD_COLUMNS(F)
  MORVANE_FIELDS_BASE(Scene, orm::ModelWithStrID, MORVANE_SCENE_FIELDS)
#undef MORVANE_SCENE_FIELDS
};

struct Thing : orm::ModelWithStrID {
  static constexpr std::string_view kTable = "things";
#define MORVANE_THING_FIELDS(F, E)                \
  MORVANE_GAT1400_DEVICE_COLUMN(F)                \
  F(ThingObject, Ext, MORVANE_GAT1400_EXT_COLUMN) \
  MORVANE_GAT1400_UPLOAD_COLUMNS(F)
  MORVANE_FIELDS_BASE(Thing, orm::ModelWithStrID, MORVANE_THING_FIELDS)
#undef MORVANE_THING_FIELDS
};

struct VideoSlice : orm::ModelWithStrID {
  static constexpr std::string_view kTable = "video_slices";
#define MORVANE_VIDEO_SLICE_FIELDS(F, E)               \
  MORVANE_GAT1400_DEVICE_COLUMN(F)                     \
  F(VideoSliceObject, Ext, MORVANE_GAT1400_EXT_COLUMN) \
  F(std::string, Path, MORVANE_GAT1400_TEXT_COLUMN)
  MORVANE_FIELDS_BASE(VideoSlice, orm::ModelWithStrID, MORVANE_VIDEO_SLICE_FIELDS)
#undef MORVANE_VIDEO_SLICE_FIELDS
};

// `IsUP` and `FormID`: true and the sending upper platform for dispositions received from
// above; false for rows sent down or taken in from below, with the lower platform's ID where
// there is one. `result` and `try_count` keep their defaults.
struct Disposition : orm::ModelWithStrID {
  static constexpr std::string_view kTable = "dispositions";
#define MORVANE_DISPOSITION_FIELDS(F, E)                \
  MORVANE_GAT1400_LINK_COLUMNS(F)                       \
  F(DispositionObject, Ext, MORVANE_GAT1400_EXT_COLUMN) \
  F(std::string, Path, MORVANE_GAT1400_TEXT_COLUMN)     \
  MORVANE_GAT1400_UPLOAD_COLUMNS(F)
  MORVANE_FIELDS_BASE(Disposition, orm::ModelWithStrID, MORVANE_DISPOSITION_FIELDS)
#undef MORVANE_DISPOSITION_FIELDS
};

struct DispositionNotification : orm::ModelWithStrID {
  static constexpr std::string_view kTable = "disposition_notifications";
#define MORVANE_DISPOSITION_NOTIFICATION_FIELDS(F, E)               \
  MORVANE_GAT1400_DEVICE_COLUMN(F)                                  \
  F(DispositionNotificationObject, Ext, MORVANE_GAT1400_EXT_COLUMN) \
  F(std::string, Path, MORVANE_GAT1400_TEXT_COLUMN)                 \
  MORVANE_GAT1400_OWNER_COLUMN(F)
  MORVANE_FIELDS_BASE(DispositionNotification, orm::ModelWithStrID,
                      MORVANE_DISPOSITION_NOTIFICATION_FIELDS)
#undef MORVANE_DISPOSITION_NOTIFICATION_FIELDS
};

// A subscription row. `IsUP` and `FormID` as for dispositions.
struct Subscribe : orm::ModelWithStrID {
  static constexpr std::string_view kTable = "subscribes";
#define MORVANE_SUBSCRIBE_FIELDS(F, E) \
  MORVANE_GAT1400_LINK_COLUMNS(F)      \
  F(SubscribeObject, Ext, MORVANE_GAT1400_EXT_COLUMN)
  MORVANE_FIELDS_BASE(Subscribe, orm::ModelWithStrID, MORVANE_SUBSCRIBE_FIELDS)
#undef MORVANE_SUBSCRIBE_FIELDS
};

// A notification received from a lower platform; `Path` names the file that holds it whole.
// The console lists a subscription's notifications newest first, hence the index on
// (subscribe_id, created_at).
struct SubscribeNotification : orm::ModelWithStrID {
  static constexpr std::string_view kTable = "subscribe_notifications";
#define MORVANE_SUBSCRIBE_NOTIFICATION_FIELDS(F, E)                        \
  F(std::string, SubscribeID,                                              \
    .Index("idx_{table}_subscribe_id_created_at").IndexWith("created_at")) \
  F(std::string, SubscribeName, MORVANE_GAT1400_TEXT_COLUMN)               \
  F(std::string, FormID, MORVANE_GAT1400_TEXT_COLUMN)                      \
  F(std::string, Path, MORVANE_GAT1400_TEXT_COLUMN)                        \
  F(std::string, DeviceID, MORVANE_GAT1400_TEXT_COLUMN)                    \
  F(std::string, DeviceName, MORVANE_GAT1400_TEXT_COLUMN)                  \
  F(SubscribeNotificationObject, Ext, MORVANE_GAT1400_EXT_COLUMN)          \
  MORVANE_GAT1400_OWNER_COLUMN(F)
  MORVANE_FIELDS_BASE(SubscribeNotification, orm::ModelWithStrID,
                      MORVANE_SUBSCRIBE_NOTIFICATION_FIELDS)
#undef MORVANE_SUBSCRIBE_NOTIFICATION_FIELDS
};

// One notification to one subscriber, written before it is posted: `Pending` while it still
// waits for delivery, `DeliveredAt` the local time ("2006-01-02 15:04:05") at which the
// subscriber confirmed it, empty until then. `Result` is "OK", empty before the first post, or
// the last failure's text; `TryCount` the failed tries so far; a record that is neither
// pending nor delivered was refused by the subscriber. `UpID` is the platform that owns the
// subscription, `Ext` the notification as posted with image data replaced by file paths.
// Every console query names one `UpID` and reads newest first, hence the index on (up_id, id);
// the senders read a subscription's pending records oldest first, hence the index on
// (subscribe_id, pending, id).
struct NotificationRecord : orm::Model {
  static constexpr std::string_view kTable = "notification_records";
#define MORVANE_NOTIFICATION_RECORD_FIELDS(F, E)                                             \
  F(std::string, NotificationID, .Key("notification_id") MORVANE_GAT1400_TEXT_COLUMN)        \
  F(std::string, SubscribeID,                                                                \
    .Key("subscribe_id") MORVANE_GAT1400_TEXT_COLUMN.Index("idx_{table}_pending")            \
        .IndexWith("pending,id"))                                                            \
  F(std::string, TriggerTime, .Key("trigger_time") MORVANE_GAT1400_TEXT_COLUMN)              \
  F(std::string, InfoIDs, .Key("info_ids") MORVANE_GAT1400_TEXT_COLUMN)                      \
  MORVANE_GAT1400_SEND_COLUMNS(F)                                                            \
  F(std::string, UpID,                                                                       \
    .Key("up_id") MORVANE_GAT1400_TEXT_COLUMN.Index("idx_{table}_up_id_id").IndexWith("id")) \
  F(std::string, ObjectID, .Key("object_id") MORVANE_GAT1400_TEXT_COLUMN)                    \
  F(SubscribeNotificationObject, Ext, MORVANE_GAT1400_EXT_COLUMN)                            \
  F(std::string, DeviceID, .Key("device_id") MORVANE_GAT1400_TEXT_COLUMN)                    \
  F(std::string, DeviceName, .Key("device_Name") MORVANE_GAT1400_TEXT_COLUMN)                \
  F(bool, Pending, .Key("pending").NotNull().Default("false"))                               \
  F(std::string, DeliveredAt, .Key("delivered_at") MORVANE_GAT1400_TEXT_COLUMN)
  MORVANE_FIELDS_BASE(NotificationRecord, orm::Model, MORVANE_NOTIFICATION_RECORD_FIELDS)
#undef MORVANE_NOTIFICATION_RECORD_FIELDS
};

// A registered lower platform. `HeartbeatAt` is the local time of its last keepalive
// ("2006-01-02 15:04:05", empty before the first); `CascadeIDs` the upper platforms its
// notifications are forwarded to. `IsOnline` and `RegisterAt` exist only in memory and JSON.
struct SubPlatform : orm::ModelWithStrID {
  static constexpr std::string_view kTable = "sub_platforms";
#define MORVANE_SUB_PLATFORM_FIELDS(F, E)                                       \
  F(std::string, HeartbeatAt, .Key("heartbeat_at") MORVANE_GAT1400_TEXT_COLUMN) \
  F(std::string, Name, .Key("name") MORVANE_GAT1400_TEXT_COLUMN)                \
  F(std::string, UserName, .Key("user_name") MORVANE_GAT1400_TEXT_COLUMN)       \
  F(std::string, Realm, .Key("realm") MORVANE_GAT1400_TEXT_COLUMN)              \
  F(std::string, Password, .Key("password") MORVANE_GAT1400_TEXT_COLUMN)        \
  F(std::string, Description, .Key("description") MORVANE_GAT1400_TEXT_COLUMN)  \
  F(std::string, RemoteIP, .Key("remote_ip") MORVANE_GAT1400_TEXT_COLUMN)       \
  F(int64_t, RemotePort, .Key("remote_port").NotNull().Default("0"))            \
  F(bool, IsOnline, .Key("is_online").NoColumn())                               \
  F(std::string, RegisterAt, .Key("register_at").NoColumn())                    \
  F(std::vector<std::string>, CascadeIDs,                                       \
    .Key("cascade_ids").SqlType("text[]").NotNull().Default("'{}'").Comment("级联ID数组"))
  MORVANE_FIELDS_BASE(SubPlatform, orm::ModelWithStrID, MORVANE_SUB_PLATFORM_FIELDS)
#undef MORVANE_SUB_PLATFORM_FIELDS
};

// A tollgate; its `Status` is a column of its own (the query filter) and not part of JSON.
struct Tollgate : orm::ModelWithStrID {
  static constexpr std::string_view kTable = "tollgates";
#define MORVANE_TOLLGATE_FIELDS(F, E)                \
  F(TollgateObject, Ext, MORVANE_GAT1400_EXT_COLUMN) \
  F(std::string, Status, .NoJson() MORVANE_GAT1400_TEXT_COLUMN)
  MORVANE_FIELDS_BASE(Tollgate, orm::ModelWithStrID, MORVANE_TOLLGATE_FIELDS)
#undef MORVANE_TOLLGATE_FIELDS
};

// A lane of a tollgate; `ApeID` is a device ID.
struct Lane : orm::ModelWithStrID {
  static constexpr std::string_view kTable = "lanes";
#define MORVANE_LANE_FIELDS(F, E)                                             \
  F(std::string, TollgateID, .Key("tollgate_id") MORVANE_GAT1400_TEXT_COLUMN) \
  F(int64_t, LaneNo, .Key("lane_no").NotNull().Default("0"))                  \
  F(std::string, Name, .Key("name") MORVANE_GAT1400_TEXT_COLUMN)              \
  F(std::string, Direction, .Key("direction") MORVANE_GAT1400_TEXT_COLUMN)    \
  F(std::string, Desc, .Key("desc") MORVANE_GAT1400_TEXT_COLUMN)              \
  F(int64_t, MaxSpeed, .Key("max_speed").NotNull().Default("0"))              \
  F(int64_t, CityPass, .Key("city_pass").NotNull().Default("0"))              \
  F(std::string, ApeID, .Key("ape_id") MORVANE_GAT1400_TEXT_COLUMN)
  MORVANE_FIELDS_BASE(Lane, orm::ModelWithStrID, MORVANE_LANE_FIELDS)
#undef MORVANE_LANE_FIELDS
};

#undef MORVANE_GAT1400_UPLOAD_COLUMNS
#undef MORVANE_GAT1400_FILES_COLUMN
#undef MORVANE_GAT1400_OWNER_COLUMN
#undef MORVANE_GAT1400_LINK_COLUMNS
#undef MORVANE_GAT1400_SEND_COLUMNS
#undef MORVANE_GAT1400_OBJECT_DEVICE_COLUMN
#undef MORVANE_GAT1400_DEVICE_COLUMN
#undef MORVANE_GAT1400_EXT_COLUMN
#undef MORVANE_GAT1400_TEXT_COLUMN

}  // namespace morvane::gat1400
