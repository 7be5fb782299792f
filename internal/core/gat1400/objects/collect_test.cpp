#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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

// One face as a device sends it, with images given as (ImageID, bytes).
struct SentFace {
  std::string id;
  std::string device;
  std::vector<std::pair<std::string, std::string>> images;
};

std::string FaceListBody(const std::vector<SentFace>& sent) {
  std::string body = R"({"FaceListObject":{"FaceObject":[)";
  for (size_t i = 0; i < sent.size(); ++i) {
    body += std::string(i ? "," : "") + R"({"FaceID":")" + sent[i].id + R"(","DeviceID":")" +
            sent[i].device + R"(","SubImageList":{"SubImageInfoObject":[)";
    for (size_t j = 0; j < sent[i].images.size(); ++j) {
      body += std::string(j ? "," : "") +
              Image(sent[i].images[j].first, base64::Encode(sent[i].images[j].second));
    }
    body += "]}}";
  }
  return body + "]}}";
}

// The entry of the first object of an upload.
ResponseStatusObject FirstEntry(const ResponseStatusListOutput& out) {
  return out.ResponseStatusListObject.ResponseStatusObject.at(0);
}

constexpr char kDevA[] = "34020000001190000001";
constexpr char kDevB[] = "34020000001190000002";

// Device A has stored face FA with image "SHARED"; then a second upload comes, followed in its
// list by a new face of its sender. What A stored changes only when A itself sends it again.
TEST_F(CollectTest, AnUploadChangesNoOtherDevicesObjectOrFile) {
  const struct Case {
    const char* name;
    SentFace second;
    int64_t code;
    std::string_view status;
    std::string row_device;  // of FA afterwards
    std::string shared;      // bytes of SHARED_14.jpg afterwards
    std::vector<std::string> files;
  } cases[] = {
      {"another device's ID is refused",
       {"FA", kDevB, {{"NEW", "b-bytes"}}},
       1,
       kObjectIDTaken,
       kDevA,
       "a-bytes",
       {"SHARED_14.jpg"}},
      {"another device's ID is refused before its file is replaced",
       {"FA", kDevB, {{"SHARED", "b-bytes"}}},
       1,
       kObjectIDTaken,
       kDevA,
       "a-bytes",
       {"SHARED_14.jpg"}},
      {"another object's file is refused",
       {"FB", kDevB, {{"NEW", "b-bytes"}, {"SHARED", "b-bytes"}}},
       1,
       kImageFileTaken,
       kDevA,
       "a-bytes",
       {"SHARED_14.jpg"}},
      {"the same device's other object's file is refused",
       {"FB", kDevA, {{"SHARED", "b-bytes"}}},
       1,
       kImageFileTaken,
       kDevA,
       "a-bytes",
       {"SHARED_14.jpg"}},
      {"the own object and file are replaced",
       {"FA", kDevA, {{"SHARED", "a-again"}}},
       0,
       "",
       kDevA,
       "a-again",
       {"SHARED_14.jpg"}},
      {"the own object is replaced, with a new file",
       {"FA", kDevA, {{"NEW", "a-new"}}},
       0,
       "",
       kDevA,
       "a-bytes",
       {"NEW_14.jpg", "SHARED_14.jpg"}},
      {"one name twice in one object ends in one file",
       {"FB", kDevB, {{"TWICE", "first"}, {"TWICE", "second"}}},
       0,
       "",
       kDevA,
       "a-bytes",
       {"SHARED_14.jpg", "TWICE_14.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty store and image folder.
    fs::remove_all(images_);
    store_ = std::make_shared<testing::FakeObjectStorer>();
    SetUp();
    auto first = Body<FaceList>(FaceListBody({{"FA", kDevA, {{"SHARED", "a-bytes"}}}}));
    ASSERT_EQ(FirstEntry(objects().Collect(first)).StatusCode, 0);
    auto second = Body<FaceList>(FaceListBody({c.second, {"NEXT", c.second.device, {}}}));

    auto out = objects().Collect(second);

    const auto& entries = out.ResponseStatusListObject.ResponseStatusObject;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].StatusCode, c.code);
    EXPECT_EQ(entries[0].StatusString, c.status);
    EXPECT_EQ(entries[1].StatusCode, 0);  // the rest of the list goes on
    const auto faces = store_->Kept<kinds::Faces>();
    EXPECT_EQ(faces.count("NEXT"), 1u);
    EXPECT_EQ(faces.at("FA").DeviceID, c.row_device);
    EXPECT_EQ(ReadAll(PathOf("SHARED_14.jpg")), c.shared);
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(PathOf(""))) {
      files.push_back(e.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(filer_->size(), GetDirSize(images_).first);
    const auto& sent = second.FaceListObject.FaceObject[0]->SubImageList.SubImageInfoObject;
    if (c.code != 0) {
      // Nothing of the refused face is stored, and its list does not name a file.
      if (c.second.id != "FA") {
        EXPECT_EQ(faces.count(c.second.id), 0u);
      }
      for (const auto& image : sent) EXPECT_EQ(image.StoragePath, "as sent");
    } else {
      const auto& stored = faces.at(c.second.id).Ext.SubImageList.SubImageInfoObject;
      ASSERT_EQ(stored.size(), c.second.images.size());
      for (size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(stored[i].Data, PathOf(c.second.images[i].first + "_14.jpg"));
      }
      EXPECT_EQ(ReadAll(stored.back().Data), c.second.images.back().second);
    }
  }
}

// Lower platforms forward objects that are stored as uploads are, under the same rules.
TEST_F(CollectTest, ForwardedObjectsChangeNoOtherDevicesObjectOrFile) {
  auto first = Body<FaceList>(FaceListBody({{"FA", kDevA, {{"SHARED", "a-bytes"}}}}));
  objects().Collect(first);
  SubscribeNotificationObject notification;
  notification.InfoIDs = "FaceObjectList";
  notification.FaceObjectList = Body<FaceList>(FaceListBody(
      {{"FA", kDevB, {{"OTHER", "b-bytes"}}}, {"FB", kDevB, {{"SHARED", "b-bytes"}}}}));

  objects().StoreReceived(notification);

  const auto faces = store_->Kept<kinds::Faces>();
  EXPECT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces.at("FA").DeviceID, kDevA);
  EXPECT_EQ(ReadAll(PathOf("SHARED_14.jpg")), "a-bytes");
  EXPECT_FALSE(fs::exists(PathOf("OTHER_14.jpg")));
}

TEST_F(CollectTest, AnUnreadableStoredRowRefusesTheTakenNameAndNothingElse) {
  auto first = Body<FaceList>(FaceListBody({{"FA", kDevA, {{"SHARED", "a-bytes"}}}}));
  objects().Collect(first);
  store_->FailGet("FB");
  store_->FailGet("FC");
  auto second = Body<FaceList>(
      FaceListBody({{"FB", kDevB, {{"SHARED", "b-bytes"}}}, {"FC", kDevB, {{"OWN", "c-bytes"}}}}));

  const auto entries = objects().Collect(second).ResponseStatusListObject.ResponseStatusObject;

  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].StatusCode, 1);
  EXPECT_EQ(entries[0].StatusString, "数据发生错误");
  EXPECT_EQ(entries[1].StatusCode, 0);  // free names and a new ID need no read
  EXPECT_EQ(ReadAll(PathOf("SHARED_14.jpg")), "a-bytes");
}

// Text that names a stored file is no image content: kept, it would make another object's
// file this one's, to be removed with it and replaced by its next upload.
TEST_F(CollectTest, DataNamingAStoredFileIsNotKeptWhenTheWriteFails) {
  auto first = Body<FaceList>(FaceListBody({{"FA", kDevA, {{"SHARED", "a-bytes"}}}}));
  objects().Collect(first);
  const std::string shared = PathOf("SHARED_14.jpg");
  auto forged = Body<FaceList>(FaceBody(Image("SHARED", shared)));
  ASSERT_EQ(FirstEntry(objects().Collect(forged)).StatusCode, 0);
  EXPECT_EQ(store_->Kept<kinds::Faces>().at("F1").Ext.SubImageList.SubImageInfoObject[0].Data, "");
  auto scenes = Body<SceneListInput>(R"({"SceneListObject":{"SceneObject":[{"SceneID":"S1",)"
                                     R"("SubImageList":{"SubImageInfoObject":[)" +
                                     Image("SHARED", shared, "14", "png") + "]}}]}}");
  objects().Collect(scenes, kDevB);
  EXPECT_EQ(store_->scenes().at("S1").Ext.SubImageList.SubImageInfoObject[0].Data, "");

  auto resent = Body<FaceList>(FaceBody(Image("SHARED", base64::Encode("b-bytes"))));
  EXPECT_EQ(FirstEntry(objects().Collect(resent)).StatusString, kImageFileTaken);
  objects().Delete<kinds::Faces>({"F1"});
  EXPECT_EQ(ReadAll(shared), "a-bytes");
}

// Scenes and things belong to their sender; dispositions have no device, so a disposition
// replaces its own row and files, and only its own.
TEST_F(CollectTest, InPlaceKindsKeepTheirSendersObjectsAndFiles) {
  const std::string a_data = base64::Encode("a-bytes");
  const std::string b_data = base64::Encode("b-bytes");
  auto scene = [](const std::string& id, const std::string& image) {
    return Body<SceneListInput>(R"({"SceneListObject":{"SceneObject":[{"SceneID":")" + id +
                                R"(","SubImageList":{"SubImageInfoObject":[)" + image + "]}}]}}");
  };
  auto first = scene("S1", Image("SHARED", a_data));
  ASSERT_EQ(FirstEntry(objects().Collect(first, kDevA)).StatusCode, 0);
  const std::string shared = PathOf("SHARED_14.jpg");

  const struct {
    const char* name;
    std::string id, sender, image;
    int64_t code;
    std::string_view status;
    std::string shared;
  } cases[] = {
      {"another sender's ID", "S1", kDevB, Image("OTHER", b_data), 1, kObjectIDTaken, "a-bytes"},
      {"another scene's file", "S2", kDevB, Image("SHARED", b_data), 1, kImageFileTaken, "a-bytes"},
      {"the sender's own scene", "S1", kDevA, Image("SHARED", b_data), 0, "", "b-bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = scene(c.id, c.image);
    const auto& image = list.SceneListObject.SceneObject[0].SubImageList.SubImageInfoObject[0];
    const std::string uploaded = image.Data;
    const auto entry = FirstEntry(objects().Collect(list, c.sender));
    EXPECT_EQ(entry.StatusCode, c.code);
    EXPECT_EQ(entry.StatusString, c.status);
    EXPECT_EQ(ReadAll(shared), c.shared);
    EXPECT_EQ(store_->scenes().at("S1").DeviceID, kDevA);
    if (c.code != 0) {
      EXPECT_EQ(image.Data, uploaded);  // no path of a removed file
    }
  }
  EXPECT_FALSE(fs::exists(PathOf("OTHER_14.jpg")));

  auto disposition = [](const std::string& image) {
    return Body<DispositionList>(
        R"({"DispositionListObject":{"DispositionObject":[{"DispositionID":"X1",)"
        R"("SubImageList":{"SubImageInfoObject":[)" +
        image + "]}}]}}");
  };
  auto taken = disposition(Image("SHARED", a_data));
  EXPECT_EQ(FirstEntry(objects().Collect(taken)).StatusString, kImageFileTaken);
  auto own = disposition(Image("MINE", a_data));
  EXPECT_EQ(FirstEntry(objects().Collect(own)).StatusCode, 0);
  auto again = disposition(Image("MINE", b_data));
  EXPECT_EQ(FirstEntry(objects().Collect(again)).StatusCode, 0);
  EXPECT_EQ(ReadAll(PathOf("MINE_14.jpg")), "b-bytes");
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
