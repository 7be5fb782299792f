// The JSON form of the standard's records as this server writes it.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "internal/core/gat1400/records/disposition.h"
#include "internal/core/gat1400/records/notification.h"
#include "internal/core/gat1400/records/status.h"
#include "internal/core/gat1400/rows.h"
#include "pkg/json/json.h"

namespace morvane::gat1400 {
namespace {

bool Has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(Gat1400Encode, FacesOmitEmptyFieldsPersonsWriteThem) {
  FaceObject face;
  face.FaceID = "f1";
  // No images: the image list record is still written, its list as null.
  EXPECT_EQ(json::Encode(face), R"({"FaceID":"f1","SubImageList":{"SubImageInfoObject":null}})");

  MotorVehicleObject car;
  car.PlateNo = "京A12345";
  car.Speed = 42.5;
  EXPECT_EQ(json::Encode(car),
            R"({"PlateNo":"京A12345","Speed":42.5,"SubImageList":{"SubImageInfoObject":null}})");

  PersonObject person;
  person.PersonID = "p1";
  const std::string text = json::Encode(person);
  EXPECT_TRUE(text.starts_with(R"({"PersonID":"p1","InfoKind":0,"SourceID":"",)")) << text;
  EXPECT_TRUE(Has(text, R"("Name":"")")) << text;
  EXPECT_TRUE(
      text.ends_with(R"("IsSuspiciousPerson":0,"SubImageList":{"SubImageInfoObject":null}})"))
      << text;
}

TEST(Gat1400Encode, StatusListShape) {
  ResponseStatusListOutput out;
  for (const char* id : {"a", "b", "c"}) {
    out.ResponseStatusListObject.ResponseStatusObject.push_back(
        {id, id[0] == 'b' ? 1 : 0, "/VIID/Faces", id[0] == 'b' ? "保存失败" : "",
         "20240102030405"});
  }
  EXPECT_EQ(
      json::Encode(out),
      R"({"ResponseStatusListObject":{"ResponseStatusObject":[)"
      R"({"Id":"a","StatusCode":0,"RequestURL":"/VIID/Faces","StatusString":"","LocalTime":"20240102030405"},)"
      R"({"Id":"b","StatusCode":1,"RequestURL":"/VIID/Faces","StatusString":"保存失败","LocalTime":"20240102030405"},)"
      R"({"Id":"c","StatusCode":0,"RequestURL":"/VIID/Faces","StatusString":"","LocalTime":"20240102030405"}]}})");

  // A lower platform's reply reads back in the same shape.
  struct Reply {
#define REPLY_FIELDS(F, E) F(gat1400::ResponseStatusListObject, ResponseStatusListObject)
    MORVANE_FIELDS(Reply, REPLY_FIELDS)
#undef REPLY_FIELDS
  };
  Reply reply;
  ASSERT_TRUE(json::Decode(json::Encode(out), reply));
  ASSERT_EQ(reply.ResponseStatusListObject.ResponseStatusObject.size(), 3u);
  EXPECT_EQ(reply.ResponseStatusListObject.ResponseStatusObject[1].StatusString, "保存失败");
}

TEST(Gat1400Encode, AlarmDropsTheSharedNames) {
  DispositionNotificationObject alarm;
  ASSERT_TRUE(json::Decode(R"({"NotificationID":"n1","DeviceID":"34020000001190000001",
      "SubImageList":{"SubImageInfoObject":[{"ImageID":"i"}]},"InfoKind":1,"LeftTopX":5,
      "PersonID":"p1","PlateNo":"A1","Name":"张三"})",
                           alarm));
  EXPECT_EQ(alarm.Person.DeviceID, "");
  EXPECT_EQ(alarm.Vehicle.DeviceID, "");
  EXPECT_TRUE(alarm.Person.SubImageList.SubImageInfoObject.empty());
  EXPECT_EQ(alarm.Person.InfoKind, 0);
  EXPECT_EQ(alarm.Vehicle.LeftTopX, 0);
  EXPECT_EQ(alarm.Person.PersonID, "p1");
  EXPECT_EQ(alarm.Vehicle.PlateNo, "A1");

  alarm.Person.DeviceID = alarm.Vehicle.DeviceID = "set in memory";
  alarm.Vehicle.InfoKind = 2;
  const std::string text = json::Encode(alarm);
  for (const char* name : {"\"InfoKind\"", "\"SourceID\"", "\"DeviceID\"", "\"LeftTopX\"",
                           "\"LeftTopY\"", "\"RightBtmX\"", "\"RightBtmY\"", "\"SubImageList\""}) {
    EXPECT_FALSE(Has(text, name)) << name << " in " << text;
  }
  // Person fields always, vehicle fields only when set.
  EXPECT_TRUE(text.starts_with(
      R"({"NotificationID":"n1","DispositionID":"","Title":"","TriggerTime":"","CntObjectID":"","PersonID":"p1",)"))
      << text;
  EXPECT_TRUE(Has(text, R"("Name":"张三")")) << text;
  EXPECT_TRUE(Has(text, R"("IsSuspiciousPerson":0,"PlateNo":"A1"})")) << text;
  EXPECT_FALSE(Has(text, "MotorVehicleID")) << text;
}

TEST(Gat1400Encode, NotificationWritesOnlyWhatItCarries) {
  SubscribeNotificationObject n;
  n.NotificationID = "n1";
  n.SubscribeID = "s1";
  n.InfoIDs = "FaceObjectList";
  n.ExecuteOperation = 1;
  n.DeviceID = "34020000001190000001";
  EXPECT_EQ(json::Encode(n),
            R"({"NotificationID":"n1","SubscribeID":"s1","Title":"","TriggerTime":"",)"
            R"("InfoIDs":"FaceObjectList","ExecuteOperation":1})");

  auto face = std::make_shared<FaceObject>();
  face->FaceID = "f1";
  n.FaceObjectList = FaceList{{{face}, 1}};
  EXPECT_TRUE(Has(json::Encode(n),
                  R"("InfoIDs":"FaceObjectList","FaceObjectList":{"FaceListObject":{"FaceObject":)"
                  R"([{"FaceID":"f1","SubImageList":{"SubImageInfoObject":null}}],"TotalNum":1}},)"
                  R"("ExecuteOperation":1})"));

  // A received notification: DeviceID is never read, pass-through members keep their
  // content (object keys sorted), absent lists stay absent.
  SubscribeNotificationList received;
  ASSERT_TRUE(json::Decode(R"({"SubscribeNotificationListObject":{"PageRecordNum":1,"TotalNum":1,
      "SubscribeNotificationObject":[{"NotificationID":"n2","InfoIDs":"Tollgate","DeviceID":"x",
      "Tollgate":{"TollgateID":34020000001210000001,"Name":"北门","Lanes":[1,2]},
      "DeviceList":{"APEListObject":{"APEObject":[{"ApeID":"a1","Port":80}],"TotalNum":1}}}]}})",
                           received));
  const auto& got = received.SubscribeNotificationListObject.SubscribeNotificationObject;
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].DeviceID, "");
  EXPECT_FALSE(got[0].FaceObjectList.has_value());
  ASSERT_TRUE(got[0].DeviceList.has_value());
  EXPECT_EQ(got[0].DeviceList->APEListObject.APEObject.at(0).Port, 80);
  EXPECT_TRUE(Has(json::Encode(received),
                  R"("InfoIDs":"Tollgate","Tollgate":{"Lanes":[1,2],"Name":"北门",)"
                  R"("TollgateID":34020000001210000001},"DeviceList":)"))
      << json::Encode(received);
}

template <class T>
std::multiset<std::string_view> Keys() {
  std::multiset<std::string_view> keys;
  for (const auto& slot : json::internal::TableOf<T>().slots()) keys.insert(slot.key);
  return keys;
}

// Two fields under one key would make the JSON form ambiguous.
TEST(Gat1400Encode, KeysAreUniqueAndCounted) {
  const struct {
    const char* name;
    std::multiset<std::string_view> keys;
    size_t want;
  } cases[] = {
      {"FaceObject", Keys<FaceObject>(), 71},
      {"PersonObject", Keys<PersonObject>(), 83},
      {"MotorVehicleObject", Keys<MotorVehicleObject>(), 53},
      {"DispositionNotificationObject", Keys<DispositionNotificationObject>(), 125},
      {"SubscribeNotificationObject", Keys<SubscribeNotificationObject>(), 19},
      {"SubscribeNotificationObjectPack", Keys<SubscribeNotificationObjectPack>(), 21},
      // Rows: the head's id, created_at and updated_at, then their own fields.
      {"NotificationRecord", Keys<NotificationRecord>(), 16},
      {"Tollgate", Keys<Tollgate>(), 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.keys.size(), c.want) << c.name;
    for (std::string_view key : c.keys) EXPECT_EQ(c.keys.count(key), 1u) << c.name << " " << key;
  }
}

}  // namespace
}  // namespace morvane::gat1400
