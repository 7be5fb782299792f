#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "internal/core/gat1400/objects/testing/object_fixture.h"
#include "pkg/base64/base64.h"

namespace morvane::gat1400 {
namespace {
namespace fs = std::filesystem;

using CollectTest = testing::ObjectCoreTest;

const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "face pixels";

std::string FaceBody(const std::string& image_json) {
  return R"({"FaceListObject":{"FaceObject":[)"
         R"({"FaceID":"F1","DeviceID":"34020000001190000001","SubImageList":{"SubImageInfoObject":[)" +
         image_json + R"(]}},)" + R"({"FaceID":"F2","DeviceID":"34020000001190000002"}]}})";
}

std::string Image(const std::string& id, const std::string& data, const std::string& type = "14",
                  const std::string& format = "jpg") {
  return R"({"ImageID":")" + id + R"(","Type":")" + type + R"(","FileFormat":")" + format +
         R"(","StoragePath":"as sent","Data":")" + data + R"("})";
}

TEST_F(CollectTest, FaceImagesBecomeFilesWhileTheListKeepsTheUpload) {
  const std::string data = base64::Encode(kJpeg);
  auto list = Body<FaceList>(FaceBody(Image("I1", data)));

  auto out = objects().Collect(list);

  const auto& entries = out.ResponseStatusListObject.ResponseStatusObject;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Id, "F1");
  EXPECT_EQ(entries[1].Id, "F2");  // an object without images is stored too
  for (const auto& e : entries) {
    EXPECT_EQ(e.StatusCode, 0);
    EXPECT_EQ(e.StatusString, "");
    EXPECT_EQ(e.RequestURL, "");
    EXPECT_EQ(e.LocalTime, "20261216083000");
  }

  const std::string path = PathOf("I1_14.jpg");
  EXPECT_EQ(ReadAll(path), kJpeg);
  const auto& sent = list.FaceListObject.FaceObject[0]->SubImageList.SubImageInfoObject[0];
  EXPECT_EQ(sent.Data, data);
  EXPECT_EQ(sent.StoragePath, path);

  auto faces = store_->Kept<kinds::Faces>();
  ASSERT_EQ(faces.size(), 2u);
  const Face& row = faces.at("F1");
  EXPECT_EQ(row.DeviceID, "34020000001190000001");  // the object's device, not the sender
  ASSERT_EQ(row.Ext.SubImageList.SubImageInfoObject.size(), 1u);
  EXPECT_EQ(row.Ext.SubImageList.SubImageInfoObject[0].Data, path);
  EXPECT_EQ(row.Ext.SubImageList.SubImageInfoObject[0].StoragePath, path);
  EXPECT_EQ(row.CreatedAt.time_point(), testing::FixedNow());
}

TEST_F(CollectTest, AnImageThatCannotBeWrittenStaysAsUploaded) {
  struct Case {
    const char* name;
    std::string image;
  };
  const Case cases[] = {
      {"not base64", Image("I1", "%%%not base64%%%")},
      {"id leaves the folder", Image("../../escape", base64::Encode(kJpeg))},
      {"format leaves the folder", Image("I1", base64::Encode(kJpeg), "14", "/../../x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = Body<FaceList>(FaceBody(c.image));
    const std::string uploaded =
        list.FaceListObject.FaceObject[0]->SubImageList.SubImageInfoObject[0].Data;

    auto out = objects().Collect(list);

    EXPECT_EQ(out.ResponseStatusListObject.ResponseStatusObject[0].StatusCode, 0);
    const auto faces = store_->Kept<kinds::Faces>();
    const auto& stored = faces.at("F1").Ext.SubImageList.SubImageInfoObject[0];
    EXPECT_EQ(stored.Data, uploaded);
    EXPECT_EQ(stored.StoragePath, "as sent");
    EXPECT_FALSE(fs::exists(fs::path(tmp_.path()) / "escape_14.jpg"));
    EXPECT_FALSE(fs::exists(PathOf("I1_14.jpg")));
  }
}

TEST_F(CollectTest, AFailedSaveFailsOnlyItsEntryAndRemovesItsFiles) {
  store_->FailSave("F1");
  auto list = Body<FaceList>(FaceBody(Image("I1", base64::Encode(kJpeg))));

  auto out = objects().Collect(list);

  const auto& entries = out.ResponseStatusListObject.ResponseStatusObject;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].StatusCode, 1);
  EXPECT_EQ(entries[0].StatusString, "数据发生错误");
  EXPECT_EQ(entries[1].StatusCode, 0);
  EXPECT_EQ(store_->Kept<kinds::Faces>().count("F2"), 1u);
  EXPECT_FALSE(fs::exists(PathOf("I1_14.jpg")));
  // The forwarded list does not point at the removed file.
  EXPECT_EQ(list.FaceListObject.FaceObject[0]->SubImageList.SubImageInfoObject[0].StoragePath,
            "as sent");
}

TEST_F(CollectTest, AnEmptySlotFailsItsEntryOnly) {
  // Lists built in the program (not decoded) may hold an empty slot.
  FaceList list;
  auto face = std::make_shared<FaceObject>();
  face->FaceID = "F2";
  list.FaceListObject.FaceObject = {nullptr, face};
  auto out = objects().Collect(list);
  const auto& entries = out.ResponseStatusListObject.ResponseStatusObject;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].StatusCode, 1);
  EXPECT_EQ(entries[1].StatusCode, 0);
  EXPECT_EQ(store_->Kept<kinds::Faces>().size(), 1u);
}

TEST_F(CollectTest, EachKindNamesItsFilesAndFillsItsRow) {
  const std::string data = base64::Encode(kJpeg);
  const std::string image = Image("I7", data, "02");

  auto persons = Body<PersonListInput>(R"({"PersonListObject":{"PersonObject":[{"PersonID":"P1",)"
                                       R"("DeviceID":"D1","SubImageList":{"SubImageInfoObject":[)" +
                                       image + "]}}]}}");
  EXPECT_EQ(objects().Collect(persons).ResponseStatusListObject.ResponseStatusObject[0].Id, "P1");
  EXPECT_EQ(store_->Kept<kinds::Persons>().at("P1").Ext.SubImageList.SubImageInfoObject[0].Data,
            PathOf("I7_02.jpg"));
  EXPECT_EQ(store_->Kept<kinds::Persons>().at("P1").DeviceID, "D1");

  auto vehicles = Body<MotorVehiclesListInput>(
      R"({"MotorVehicleListObject":{"MotorVehicleObject":[{"MotorVehicleID":"M1","DeviceID":"D2",)"
      R"("PlateNo":"京A12345","SubImageList":{"SubImageInfoObject":[)" +
      Image("I8", data, "01") + "]}}]}}");
  objects().Collect(vehicles);
  const MotorVehicle vehicle = store_->Kept<kinds::MotorVehicles>().at("M1");
  EXPECT_EQ(vehicle.PlateNo, "京A12345");
  EXPECT_EQ(vehicle.DeviceID, "D2");
  EXPECT_EQ(ReadAll(PathOf("I8_01.jpg")), kJpeg);

  // Non-motor vehicles name their files without the image type.
  auto bikes = Body<NonMotorVehiclesList>(
      R"({"NonMotorVehicleListObject":{"NonMotorVehicleObject":[{"NonMotorVehicleID":"N1",)"
      R"("SubImageList":{"SubImageInfoObject":[)" +
      Image("I9", data, "02") + "]}}]}}");
  objects().Collect(bikes);
  EXPECT_EQ(
      store_->Kept<kinds::NonMotorVehicles>().at("N1").Ext.SubImageList.SubImageInfoObject[0].Data,
      PathOf("I9.jpg"));
  EXPECT_EQ(ReadAll(PathOf("I9.jpg")), kJpeg);
}

TEST_F(CollectTest, ScenesThingsAndDispositionsCarryPathsInPlace) {
  const std::string data = base64::Encode(kJpeg);
  auto scenes = Body<SceneListInput>(
      R"({"SceneListObject":{"SceneObject":[{"SceneID":"S1","DeviceID":"ignored",)"
      R"("SubImageList":{"SubImageInfoObject":[)" +
      Image("I1", data) + "]}}]}}");
  auto entries = objects().Collect(scenes, "SENDER").ResponseStatusListObject.ResponseStatusObject;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Id, "S1");
  const auto& sent = scenes.SceneListObject.SceneObject[0].SubImageList.SubImageInfoObject[0];
  EXPECT_EQ(sent.Data, PathOf("I1_14.jpg"));
  EXPECT_EQ(sent.StoragePath, "as sent");
  const Scene scene = store_->scenes().at("S1");
  EXPECT_EQ(scene.DeviceID, "SENDER");
  EXPECT_EQ(scene.Ext.SubImageList.SubImageInfoObject[0].Data, PathOf("I1_14.jpg"));

  store_->FailSave("T1");
  auto things = Body<ThingListInput>(
      R"({"ThingListObject":{"ThingObject":[{"ThingID":"T1","SubImageList":{"SubImageInfoObject":[)" +
      Image("I2", data) + R"(]}},{"ThingID":"T2"}]}})");
  auto thing_out = objects().Collect(things, "SENDER");
  EXPECT_EQ(thing_out.ResponseStatusListObject.ResponseStatusObject[0].StatusCode, 1);
  EXPECT_EQ(thing_out.ResponseStatusListObject.ResponseStatusObject[1].StatusCode, 0);
  // The failed thing gets its uploaded data back and leaves no file.
  EXPECT_EQ(things.ThingListObject.ThingObject[0].SubImageList.SubImageInfoObject[0].Data, data);
  EXPECT_FALSE(fs::exists(PathOf("I2_14.jpg")));
  EXPECT_EQ(store_->things().at("T2").DeviceID, "SENDER");

  auto dispositions = Body<DispositionList>(
      R"({"DispositionListObject":{"DispositionObject":[{"DispositionID":"X1",)"
      R"("SubImageList":{"SubImageInfoObject":[)" +
      Image("I3", data) + "]}}]}}");
  objects().Collect(dispositions);
  const Disposition disposition = store_->dispositions().at("X1");
  EXPECT_FALSE(disposition.IsUP);
  EXPECT_EQ(disposition.Ext.SubImageList.SubImageInfoObject[0].Data, PathOf("I3_14.jpg"));
}

TEST_F(CollectTest, AlarmsAreKeyedByNotificationAndAnsweredByDisposition) {
  auto alarms = Body<DispositionNotificationListInput>(
      R"({"DispositionNotificationListObject":{"DispositionNotificationObject":[)"
      R"({"NotificationID":"N1","DispositionID":"D1"},{"NotificationID":"N2","DispositionID":"D1"},)"
      R"({"NotificationID":"N3","DispositionID":"D2"}]}})");
  store_->FailSave("N3");

  auto out = objects().DispositionNotifications(alarms);

  const auto& entries = out.ResponseStatusListObject.ResponseStatusObject;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Id, "D1");
  EXPECT_EQ(entries[1].Id, "D1");
  EXPECT_EQ(entries[2].StatusCode, 1);
  EXPECT_EQ(store_->alarms().size(), 2u);
  EXPECT_EQ(store_->alarms().at("N2").DeviceID, "");
}

TEST_F(CollectTest, AlarmDeletionAnswersEveryID) {
  auto alarms = Body<DispositionNotificationListInput>(
      R"({"DispositionNotificationListObject":{"DispositionNotificationObject":[)"
      R"({"NotificationID":"N1","DispositionID":"D1"}]}})");
  objects().DispositionNotifications(alarms);
  store_->FailDel("BAD");

  auto out = objects().DelDispositionNotificationList({"N1", "missing", "BAD"});

  const auto& entries = out.ResponseStatusListObject.ResponseStatusObject;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].StatusCode, 0);
  EXPECT_EQ(entries[1].StatusCode, 0);
  EXPECT_EQ(entries[2].StatusCode, 1);
  EXPECT_EQ(entries[2].StatusString, "");
  EXPECT_TRUE(store_->alarms().empty());

  auto one = objects().DelDispositionNotification("BAD");
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().Reason(), web::ErrStore.Reason());
  EXPECT_EQ(one.error().text(),
            "数据发生错误;err[delete BAD failed] := c.store.DelDispositionNotification(id)");
}

TEST_F(CollectTest, StatisticsDefaultToTodayAndIncludeBothBounds) {
  const auto [day_start, day_end] = DayBounds(testing::FixedNow());
  ASSERT_TRUE(objects().GetStatistics(0, 1700000000, "D1"));
  ASSERT_TRUE(objects().GetStatistics(1700000000, 1700000100, ""));
  auto calls = store_->statistics_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].start, day_start);
  EXPECT_EQ(calls[0].end, day_end);
  EXPECT_EQ(calls[0].device_id, "D1");
  using std::chrono::system_clock;
  EXPECT_EQ(calls[1].start.time_point(), system_clock::from_time_t(1700000000));
  // The whole end second counts.
  EXPECT_GT(calls[1].end.time_point(), system_clock::from_time_t(1700000100));
  EXPECT_LT(calls[1].end.time_point(), system_clock::from_time_t(1700000101));

  store_->FailCount("D9");
  auto failed = objects().GetStatistics(0, 0, "D9");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(),
            "数据发生错误;err[count of faces failed] := "
            "c.storer.GetStatistics(start, end, in.DeviceID)");
}

}  // namespace
}  // namespace morvane::gat1400
