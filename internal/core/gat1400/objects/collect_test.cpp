/*
 * Runs uploads of faces, persons, vehicles, scenes, things, dispositions and alarms through the
 * object core and checks what each leaves in three places: the store, the image folder and the
 * caller's list. A test decodes a JSON body with the fixture's Body, hands it to Collect, Ingest
 * or StoreReceived together with the sender's ID, then reads rows back through store_ and files
 * through PathOf and ReadAll. Faces, persons and vehicles are stored as copies carrying paths,
 * while scenes, things and dispositions are changed in the caller's object. Save and delete
 * failures are armed on the store by ID before the call under test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/core/gat1400/objects/testing/object_fixture.h"
#include "pkg/base64/base64.h"

namespace morvane::gat1400 {
namespace {
namespace fs = std::filesystem;

using CollectTest = testing::ObjectCoreTest;

// The literal is split because a hex escape takes every hex digit that follows: written as one
// string, the letters of "face" would be read as part of the last escape.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "face pixels";

// These IDs serve both as sender argument and as DeviceID in bodies, which is what lets a test
// tell the owner of a row from the device it names. FaceBody spells the same two values out in its
// JSON, so a change here has to be made there too.
constexpr char kDevA[] = "34020000001190000001";
constexpr char kDevB[] = "34020000001190000002";
constexpr char kLower[] = "34020000005030000009";

// F1 holds the single image passed in and F2 has no SubImageList at all, so each upload built here
// also covers an object without images. The image text is pasted in as it is and must be a
// complete JSON object.
std::string FaceBody(const std::string& image_json) {
  return R"({"FaceListObject":{"FaceObject":[)"
         R"({"FaceID":"F1","DeviceID":"34020000001190000001","SubImageList":{"SubImageInfoObject":[)" +
         image_json + R"(]}},)" + R"({"FaceID":"F2","DeviceID":"34020000001190000002"}]}})";
}

// Nothing is escaped, so each argument must already be valid JSON string content. With the
// defaults, ID "I1" leads to the file name I1_14.jpg. The StoragePath "as sent" is a marker:
// finding it after a call shows that the field was left alone or put back.
std::string Image(const std::string& id, const std::string& data, const std::string& type = "14",
                  const std::string& format = "jpg") {
  return R"({"ImageID":")" + id + R"(","Type":")" + type + R"(","FileFormat":")" + format +
         R"(","StoragePath":"as sent","Data":")" + data + R"("})";
}

// The sender is deliberately neither of the devices named in the body, so OwnerID and DeviceID
// cannot be mixed up without a failure below.
TEST_F(CollectTest, FaceImagesBecomeFilesWhileTheListKeepsTheUpload) {
  const std::string data = base64::Encode(kJpeg);
  auto list = Body<FaceList>(FaceBody(Image("I1", data)));

  auto out = objects().Collect(list, kLower);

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
  // A reference into the caller's list, read after the call: Data must still be the base64 text,
  // and StoragePath is the one image field that Collect fills in here.
  const auto& sent = list.FaceListObject.FaceObject[0]->SubImageList.SubImageInfoObject[0];
  EXPECT_EQ(sent.Data, data);
  EXPECT_EQ(sent.StoragePath, path);

  auto faces = store_->Kept<kinds::Faces>();
  ASSERT_EQ(faces.size(), 2u);
  const Face& row = faces.at("F1");
  EXPECT_EQ(row.DeviceID, "34020000001190000001");  // the object's device stays data
  EXPECT_EQ(row.OwnerID, kLower);                   // the sender owns it
  EXPECT_EQ(row.Files, std::vector<std::string>{path});
  EXPECT_EQ(faces.at("F2").Files, std::vector<std::string>{});
  ASSERT_EQ(row.Ext.SubImageList.SubImageInfoObject.size(), 1u);
  // The stored copy differs from the caller's list in this field: it holds the path where the list
  // still holds the upload.
  EXPECT_EQ(row.Ext.SubImageList.SubImageInfoObject[0].Data, path);
  EXPECT_EQ(row.Ext.SubImageList.SubImageInfoObject[0].StoragePath, path);
  EXPECT_EQ(row.CreatedAt.time_point(), testing::FixedNow());
}

TEST_F(CollectTest, AnImageThatCannotBeWrittenStaysAsUploaded) {
  struct Case {
    const char* name;
    std::string image;
  };
  // Each image fails for its own reason: data that does not decode, then an ID and a format that
  // would turn the file name into a path out of the folder. The last two carry valid data, so it
  // is the name alone that stops the write.
  const Case cases[] = {
      {"not base64", Image("I1", "%%%not base64%%%")},
      {"id leaves the folder", Image("../../escape", base64::Encode(kJpeg))},
      {"format leaves the folder", Image("I1", base64::Encode(kJpeg), "14", "/../../x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = Body<FaceList>(FaceBody(c.image));
    // Copied before the call, since Collect works on this same list and a reference would compare
    // the result with itself.
    const std::string uploaded =
        list.FaceListObject.FaceObject[0]->SubImageList.SubImageInfoObject[0].Data;

    // All cases share one store and upload the same F1. That works because the sender is the same
    // each time, so the row of the previous case is replaced and not refused.
    auto out = objects().Collect(list, kDevA);

    // A failed image does not fail its object: the row is saved with the text as it came and no
    // file recorded.
    EXPECT_EQ(out.ResponseStatusListObject.ResponseStatusObject[0].StatusCode, 0);
    const auto faces = store_->Kept<kinds::Faces>();
    const auto& stored = faces.at("F1").Ext.SubImageList.SubImageInfoObject[0];
    EXPECT_EQ(stored.Data, uploaded);
    EXPECT_EQ(stored.StoragePath, "as sent");
    EXPECT_EQ(faces.at("F1").Files, std::vector<std::string>{});
    // For the second case the name built from ID and type is ../../escape_14.jpg, so the file is
    // looked for in the temporary directory outside the image folder.
    EXPECT_FALSE(fs::exists(fs::path(tmp_.path()) / "escape_14.jpg"));
    EXPECT_FALSE(fs::exists(PathOf("I1_14.jpg")));
  }
}

TEST_F(CollectTest, AFailedSaveFailsOnlyItsEntryAndRemovesItsFiles) {
  // The image of F1 is valid and gets written before the save is tried, so this failure exercises
  // the clean-up of a file that already exists.
  store_->FailSave("F1");
  auto list = Body<FaceList>(FaceBody(Image("I1", base64::Encode(kJpeg))));

  auto out = objects().Collect(list, kDevA);

  const auto& entries = out.ResponseStatusListObject.ResponseStatusObject;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].StatusCode, 1);
  // The message is spelled out, which ties the test to the text a sender receives: a new wording
  // for the store error has to be changed here as well.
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
  // The empty slot comes first, so the good face behind it is stored only if the loop carries on
  // after the failure.
  list.FaceListObject.FaceObject = {nullptr, face};
  auto out = objects().Collect(list, kDevA);
  const auto& entries = out.ResponseStatusListObject.ResponseStatusObject;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].StatusCode, 1);
  EXPECT_EQ(entries[1].StatusCode, 0);
  EXPECT_EQ(store_->Kept<kinds::Faces>().size(), 1u);
}

// The count of the day: an object counts when it is stored as a new row or over a row of an
// earlier day; once `allowance` objects counted, the later ones are refused and not stored.
TEST_F(CollectTest, IngestCountsWhatTheDayGainsAndStopsAtTheAllowance) {
  // Saves straight to the store, because an upload would stamp the row with the current time and
  // the rows needed here must be older. The ASSERT inside leaves the lambda only, not the test,
  // and requires that the lambda returns void.
  auto stored_at = [&](const std::string& id, const char* owner, std::chrono::hours ago) {
    Face row;
    row.ID = id;
    row.OwnerID = owner;
    row.CreatedAt = row.UpdatedAt = timeutil::Time(testing::FixedNow() - ago);
    ASSERT_TRUE(store_->Rows<kinds::Faces>().Save(row));
  };
  // The fixed clock stands at 08:30, so one hour back is still the same day and 24 hours back
  // falls on the day before. Moving the clock to before one in the morning would turn TODAY into a
  // row of yesterday and break the expected counts.
  stored_at("TODAY", kDevA, std::chrono::hours(1));
  stored_at("YESTERDAY", kDevA, std::chrono::hours(24));
  stored_at("THEIRS", kDevB, std::chrono::hours(1));
  store_->FailSave("BROKEN");

  FaceList list;
  // The order carries the test. With an allowance of 3, NEW1 and YESTERDAY use two places and NEW2
  // takes the last one. THEIRS, the empty slot and BROKEN stand before NEW2 to show that a refused
  // or failed object uses no place, and NEW3 comes after it to be refused.
  for (const char* id : {"NEW1", "TODAY", "YESTERDAY", "THEIRS", "", "BROKEN", "NEW2", "NEW3"}) {
    auto& slot = list.FaceListObject.FaceObject.emplace_back();
    if (*id == '\0') continue;  // an empty slot
    slot = std::make_shared<FaceObject>();
    slot->FaceID = id;
  }
  const Intake intake = objects().Ingest(list, kDevA, 3);

  using Entry = std::tuple<std::string, int, std::string>;
  std::vector<Entry> got;
  // Id, code and text are compared as one list, so the entries must also come in the order of the
  // upload, one for each slot including the empty one.
  for (const auto& e : intake.out.ResponseStatusListObject.ResponseStatusObject) {
    got.emplace_back(e.Id, e.StatusCode, e.StatusString);
  }
  const std::vector<Entry> want = {
      {"NEW1", 0, ""},                             // counted: 1
      {"TODAY", 0, ""},                            // counted already today
      {"YESTERDAY", 0, ""},                        // counted: 2
      {"THEIRS", 1, std::string(kObjectIDTaken)},  // not stored
      {"", 1, web::ErrBadRequest.Message()},       // empty slot
      {"BROKEN", 1, web::ErrStore.Message()},      // not stored
      {"NEW2", 0, ""},                             // counted: 3, the allowance
      {"NEW3", 1, std::string(kMsgCapReached)},    // past the allowance
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(intake.counted, 3);
  const auto kept = store_->Kept<kinds::Faces>();
  EXPECT_EQ(kept.count("NEW3"), 0u);
  // Storing over the row of an earlier day renews CreatedAt. That is what keeps the count right:
  // sent again later the same day, this ID is found as a row of today and does not count twice.
  EXPECT_EQ(kept.at("YESTERDAY").CreatedAt, timeutil::Time(testing::FixedNow()));

  // No allowance limits nothing; in-place kinds count nothing.
  FaceList more;
  more.FaceListObject.FaceObject = {std::make_shared<FaceObject>(), std::make_shared<FaceObject>()};
  // NEW3 was refused above and so left no row. It is therefore new here and counts along with
  // NEW4, which gives 2.
  more.FaceListObject.FaceObject[0]->FaceID = "NEW3";
  more.FaceListObject.FaceObject[1]->FaceID = "NEW4";
  EXPECT_EQ(objects().Ingest(more, kDevA, -1).counted, 2);
  auto things = Body<ThingListInput>(R"({"ThingListObject":{"ThingObject":[{"ThingID":"T1"}]}})");
  // With an allowance of 0 a face would be refused, but the thing is still stored, as the next
  // check shows: the allowance does not bind the kinds that are changed in place.
  EXPECT_EQ(objects().Ingest(things, kDevA, 0).counted, 0);
  EXPECT_EQ(store_->things().count("T1"), 1u);
}

TEST_F(CollectTest, EachKindNamesItsFilesAndFillsItsRow) {
  const std::string data = base64::Encode(kJpeg);
  // Every kind in this test gets an image ID of its own (I7, I8, I9). With a shared ID, a second
  // image of the same file name would be stored under another name and the expected paths would
  // not hold.
  const std::string image = Image("I7", data, "02");

  auto persons = Body<PersonListInput>(R"({"PersonListObject":{"PersonObject":[{"PersonID":"P1",)"
                                       R"("DeviceID":"D1","SubImageList":{"SubImageInfoObject":[)" +
                                       image + "]}}]}}");
  EXPECT_EQ(objects().Collect(persons, kDevA).ResponseStatusListObject.ResponseStatusObject[0].Id,
            "P1");
  EXPECT_EQ(store_->Kept<kinds::Persons>().at("P1").Ext.SubImageList.SubImageInfoObject[0].Data,
            PathOf("I7_02.jpg"));
  EXPECT_EQ(store_->Kept<kinds::Persons>().at("P1").DeviceID, "D1");

  auto vehicles = Body<MotorVehiclesListInput>(
      R"({"MotorVehicleListObject":{"MotorVehicleObject":[{"MotorVehicleID":"M1","DeviceID":"D2",)"
      R"("PlateNo":"京A12345","SubImageList":{"SubImageInfoObject":[)" +
      Image("I8", data, "01") + "]}}]}}");
  objects().Collect(vehicles, kDevA);
  // Taken by value because Kept returns a copy of the rows: a reference into that temporary would
  // dangle after this statement.
  const MotorVehicle vehicle = store_->Kept<kinds::MotorVehicles>().at("M1");
  EXPECT_EQ(vehicle.PlateNo, "京A12345");
  EXPECT_EQ(vehicle.DeviceID, "D2");
  EXPECT_EQ(ReadAll(PathOf("I8_01.jpg")), kJpeg);

  // Non-motor vehicles name their files without the image type.
  auto bikes = Body<NonMotorVehiclesList>(
      R"({"NonMotorVehicleListObject":{"NonMotorVehicleObject":[{"NonMotorVehicleID":"N1",)"
      R"("SubImageList":{"SubImageInfoObject":[)" +
      Image("I9", data, "02") + "]}}]}}");
  // Image I9 has type "02", yet the expected name is I9.jpg and not I9_02.jpg. The person image
  // above, with the same type, does get the suffix and becomes I7_02.jpg.
  objects().Collect(bikes, kDevA);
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
  auto entries = objects().Collect(scenes, kDevB).ResponseStatusListObject.ResponseStatusObject;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Id, "S1");
  // The reverse of what happens to faces: here Data in the caller's object becomes the path, and
  // StoragePath stays as it came.
  const auto& sent = scenes.SceneListObject.SceneObject[0].SubImageList.SubImageInfoObject[0];
  EXPECT_EQ(sent.Data, PathOf("I1_14.jpg"));
  EXPECT_EQ(sent.StoragePath, "as sent");
  const Scene scene = store_->scenes().at("S1");
  // The body names the device "ignored". For scenes the sender's ID goes into the row instead, as
  // both device and owner.
  EXPECT_EQ(scene.DeviceID, kDevB);
  EXPECT_EQ(scene.OwnerID, kDevB);
  EXPECT_EQ(scene.Files, std::vector<std::string>{PathOf("I1_14.jpg")});
  EXPECT_EQ(scene.Ext.SubImageList.SubImageInfoObject[0].Data, PathOf("I1_14.jpg"));

  // T1 is first and has an image, so its failure must undo a written file and a replaced Data, and
  // must still let T2 be stored.
  store_->FailSave("T1");
  auto things = Body<ThingListInput>(
      R"({"ThingListObject":{"ThingObject":[{"ThingID":"T1","SubImageList":{"SubImageInfoObject":[)" +
      Image("I2", data) + R"(]}},{"ThingID":"T2"}]}})");
  auto thing_out = objects().Collect(things, kDevB);
  EXPECT_EQ(thing_out.ResponseStatusListObject.ResponseStatusObject[0].StatusCode, 1);
  EXPECT_EQ(thing_out.ResponseStatusListObject.ResponseStatusObject[1].StatusCode, 0);
  // The failed thing gets its uploaded data back and leaves no file.
  EXPECT_EQ(things.ThingListObject.ThingObject[0].SubImageList.SubImageInfoObject[0].Data, data);
  EXPECT_FALSE(fs::exists(PathOf("I2_14.jpg")));
  EXPECT_EQ(store_->things().at("T2").DeviceID, kDevB);

  auto dispositions = Body<DispositionList>(
      R"({"DispositionListObject":{"DispositionObject":[{"DispositionID":"X1",)"
      R"("SubImageList":{"SubImageInfoObject":[)" +
      Image("I3", data) + "]}}]}}");
  objects().Collect(dispositions, kLower);
  const Disposition disposition = store_->dispositions().at("X1");
  EXPECT_FALSE(disposition.IsUP);
  EXPECT_EQ(disposition.OwnerID, kLower);
  EXPECT_EQ(disposition.Ext.SubImageList.SubImageInfoObject[0].Data, PathOf("I3_14.jpg"));
}

// One face as a device sends it, with images given as (ImageID, bytes).
struct SentFace {
  std::string id;
  std::string device;
  std::vector<std::pair<std::string, std::string>> images;
};

// Each image goes through Image with the default type and format, so ID "SHARED" becomes
// SHARED_14.jpg. Bytes are encoded here, which lets cases state plain bytes and compare them
// directly with the file. A face without images still gets an empty image array, unlike F2 in
// FaceBody.
std::string FaceListBody(const std::vector<SentFace>& sent) {
  std::string body = R"({"FaceListObject":{"FaceObject":[)";
  for (size_t i = 0; i < sent.size(); ++i) {
    // The separator is wrapped in a std::string because two string literals cannot be joined with
    // +. It is empty for the first element, which avoids a leading comma in the array.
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

// Device A has stored face FA with image "SHARED"; then a second upload comes, followed in its
// list by a new face of its sender. What A stored changes only when A itself sends it again,
// no object is refused for a file name that another object's file holds, and no upload writes
// over a stored file: every image gets a file of its own.
TEST_F(CollectTest, AnUploadChangesNoOtherOwnersObjectOrFile) {
  const struct Case {
    const char* name;
    std::string sender;
    SentFace second;
    int64_t code;
    std::string_view status;
    // An empty text stands for a file that must be gone.
    std::string shared;  // bytes of SHARED_14.jpg afterwards
    // Device A's first upload leaves one file. A refused upload keeps it at 1, an object with two
    // images of its own brings it to 3, and replacing A's own object stays at 1 because the new
    // file comes as the old one goes.
    size_t files;        // in the hour folder afterwards
  } cases[] = {
      {"another sender's ID is refused",
       kDevB,
       {"FA", kDevB, {{"NEW", "b-bytes"}}},
       1,
       kObjectIDTaken,
       "a-bytes",
       1},
      {"another sender's ID is refused, whatever device the body names",
       kDevB,
       {"FA", kDevA, {{"SHARED", "b-bytes"}}},
       1,
       kObjectIDTaken,
       "a-bytes",
       1},
      {"another object's file name gets a name of its own",
       kDevB,
       {"FB", kDevB, {{"NEW", "b-bytes"}, {"SHARED", "b-shared"}}},
       0,
       "",
       "a-bytes",
       3},
      {"so does the same sender's other object",
       kDevA,
       {"FB", kDevA, {{"SHARED", "a-other"}}},
       0,
       "",
       "a-bytes",
       2},
      {"the own object is replaced, its image beside the old name, and its old file goes",
       kDevA,
       {"FA", kDevA, {{"SHARED", "a-again"}}},
       0,
       "",
       "",
       1},
      {"the own object is replaced, with a new file, and its old file goes",
       kDevA,
       {"FA", kDevA, {{"NEW", "a-new"}}},
       0,
       "",
       "",
       1},
      {"one name twice in one object gives each image a file of its own",
       kDevB,
       {"FB", kDevB, {{"TWICE", "first"}, {"TWICE", "second"}}},
       0,
       "",
       "a-bytes",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty store and image folder.
    fs::remove_all(images_);
    // gtest calls SetUp once per test, not per case, so it is repeated by hand. The folder has to
    // be emptied and the store replaced before that call, and objects() is used only after it.
    store_ = std::make_shared<testing::FakeObjectStorer>();
    SetUp();
    auto first = Body<FaceList>(FaceListBody({{"FA", kDevA, {{"SHARED", "a-bytes"}}}}));
    ASSERT_EQ(FirstEntry(objects().Collect(first, kDevA)).StatusCode, 0);
    // NEXT has no images and an ID that no case uses, so it must be accepted each time. It stands
    // second to prove that a refusal of the first face does not stop the list.
    auto second = Body<FaceList>(FaceListBody({c.second, {"NEXT", c.second.device, {}}}));

    auto out = objects().Collect(second, c.sender);

    const auto& entries = out.ResponseStatusListObject.ResponseStatusObject;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].StatusCode, c.code);
    EXPECT_EQ(entries[0].StatusString, c.status);
    EXPECT_EQ(entries[1].StatusCode, 0);  // the rest of the list goes on
    const auto faces = store_->Kept<kinds::Faces>();
    EXPECT_EQ(faces.at("NEXT").OwnerID, c.sender);
    EXPECT_EQ(faces.at("FA").OwnerID, kDevA);
    // FA keeps its device even when another sender uploads the same ID, so a refusal leaves the
    // whole row alone and not just its owner.
    EXPECT_EQ(faces.at("FA").DeviceID, kDevA);
    EXPECT_EQ(ReadAll(PathOf("SHARED_14.jpg")), c.shared);
    const fs::path hour = fs::path(PathOf("SHARED_14.jpg")).parent_path();
    // A default-constructed directory_iterator is the end, so the distance is the number of
    // entries in the hour folder. This catches stray files that no row names.
    EXPECT_EQ(
        static_cast<size_t>(std::distance(fs::directory_iterator(hour), fs::directory_iterator())),
        c.files);
    // The size kept by the filer must agree with a fresh scan of the folder. A file written or
    // removed without being accounted for would show here, even if the rows look right.
    EXPECT_EQ(filer_->size(), GetDirSize(images_).first);
    const auto& sent = second.FaceListObject.FaceObject[0]->SubImageList.SubImageInfoObject;
    if (c.code != 0) {
      // Nothing of the refused face is stored, and its list does not name a file.
      if (c.second.id != "FA") {
        EXPECT_EQ(faces.count(c.second.id), 0u);
      }
      for (const auto& image : sent) EXPECT_EQ(image.StoragePath, "as sent");
      continue;
    }
    // Each image of the stored face names a file of the hour that holds the bytes sent for
    // it, and the row records those files.
    const Face& row = faces.at(c.second.id);
    const auto& stored = row.Ext.SubImageList.SubImageInfoObject;
    ASSERT_EQ(stored.size(), c.second.images.size());
    std::vector<std::string> named;
    for (size_t i = 0; i < stored.size(); ++i) {
      // The stored copy has the path in both fields, while the caller's list, checked next, has it
      // in StoragePath.
      EXPECT_EQ(stored[i].StoragePath, stored[i].Data);
      EXPECT_EQ(sent[i].StoragePath, stored[i].Data);
      EXPECT_EQ(fs::path(stored[i].Data).parent_path(), hour);
      EXPECT_EQ(ReadAll(stored[i].Data), c.second.images[i].second);
      named.push_back(stored[i].Data);
    }
    // The set drops duplicates, so equal sizes mean that no two images share a file. For the TWICE
    // case both sizes must be 2, although both images ask for the name TWICE_14.jpg.
    EXPECT_EQ(std::set<std::string>(named.begin(), named.end()).size(), named.size());
    // Vector equality also demands that the recorded files are in the order of the images.
    EXPECT_EQ(row.Files, named);
  }
}

// A camera sends one scene picture with every object of a capture: each object keeps a file of
// its own, and the same upload sent again gives each object new files in place of its old ones,
// adding none.
TEST_F(CollectTest, ObjectsOfOneFrameEachKeepTheirOwnFile) {
  // The bytes name both the object and the round, such as "f1 first" or "f2 again". A file that
  // was shared, swapped or left over from the round before therefore reads differently from what
  // is expected.
  auto frame = [](const std::string& round) {
    return R"({"FaceListObject":{"FaceObject":[)"
           R"({"FaceID":"F1","SubImageList":{"SubImageInfoObject":[)" +
           Image("FRAME", base64::Encode("f1 " + round)) + R"(]}},)" +
           R"({"FaceID":"F2","SubImageList":{"SubImageInfoObject":[)" +
           Image("FRAME", base64::Encode("f2 " + round)) + "]}}]}}";
  };
  auto person = [](const std::string& round) {
    return R"({"PersonListObject":{"PersonObject":[{"PersonID":"P1","SubImageList":{)"
           R"("SubImageInfoObject":[)" +
           Image("FRAME", base64::Encode("p1 " + round)) + "]}}]}}";
  };
  const fs::path hour = fs::path(PathOf("FRAME_14.jpg")).parent_path();
  std::vector<std::string> first_paths;
  for (const std::string round : {"first", "again"}) {
    SCOPED_TRACE(round);
    auto faces = Body<FaceList>(frame(round));
    // The person asks for the same file name as the two faces, so names must be kept apart across
    // kinds and not just within one list.
    auto persons = Body<PersonListInput>(person(round));
    const auto face_entries = objects().Collect(faces, kDevA).ResponseStatusListObject;
    EXPECT_EQ(FirstEntry(objects().Collect(persons, kDevA)).StatusCode, 0);
    for (const auto& e : face_entries.ResponseStatusObject) EXPECT_EQ(e.StatusCode, 0);

    const std::vector<std::pair<std::string, std::string>> stored = {
        {store_->Kept<kinds::Faces>().at("F1").Ext.SubImageList.SubImageInfoObject[0].Data,
         "f1 " + round},
        {store_->Kept<kinds::Faces>().at("F2").Ext.SubImageList.SubImageInfoObject[0].Data,
         "f2 " + round},
        {store_->Kept<kinds::Persons>().at("P1").Ext.SubImageList.SubImageInfoObject[0].Data,
         "p1 " + round}};
    std::vector<std::string> paths;
    for (const auto& [path, bytes] : stored) {
      EXPECT_EQ(ReadAll(path), bytes);
      paths.push_back(path);
    }
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), 3u);
    // Still 3 in the second round: six files have been written by then, and each object's earlier
    // one must have been removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(hour), fs::directory_iterator()), 3);
    if (first_paths.empty()) {
      first_paths = paths;
    } else {
      // Paths are compared object by object. An object may not write over its own earlier file,
      // but the check leaves it open whether it takes a name that another object has just given
      // up.
      for (size_t i = 0; i < paths.size(); ++i) EXPECT_NE(paths[i], first_paths[i]) << i;
    }
  }
}

// Lower platforms forward objects that are stored as uploads are, as the platform's own; what
// goes on of the list that InfoIDs names is only what was stored, not another owner's object;
// the other lists are not stored and go on as they came.
TEST_F(CollectTest, ForwardedObjectsAreTheLowerPlatformsAndChangeNoOtherOwners) {
  auto first = Body<FaceList>(FaceListBody({{"FA", kDevA, {{"SHARED", "a-bytes"}}}}));
  objects().Collect(first, kDevA);
  SubscribeNotificationObject notification;
  // Selects the one list to be stored. The person and thing lists are filled below without being
  // named here, to show that they pass through untouched.
  notification.InfoIDs = "FaceObjectList";
  // FA already belongs to device A and must be refused. FB has a new ID but an image whose file
  // name is taken, so it is stored with a file under another name.
  notification.FaceObjectList = Body<FaceList>(FaceListBody(
      {{"FA", kDevA, {{"OTHER", "b-bytes"}}}, {"FB", kDevB, {{"SHARED", "b-bytes"}}}}));
  notification.PersonObjectList.emplace().PersonListObject.PersonObject.push_back(
      std::make_shared<PersonObject>());
  notification.ThingObjectList.emplace().ThingListObject.ThingObject.emplace_back().ThingID = "T";

  objects().StoreReceived(notification, kLower);

  const auto& left = notification.FaceObjectList->FaceListObject.FaceObject;
  // StoreReceived edits the notification itself: the refused FA is taken out, so whatever is
  // passed on afterwards carries FB alone.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]->FaceID, "FB");
  ASSERT_TRUE(notification.PersonObjectList);
  EXPECT_EQ(notification.PersonObjectList->PersonListObject.PersonObject.size(), 1u);
  EXPECT_TRUE(store_->Kept<kinds::Persons>().empty());
  ASSERT_TRUE(notification.ThingObjectList);  // not an object this intake stores

  const auto faces = store_->Kept<kinds::Faces>();
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(faces.at("FA").OwnerID, kDevA);
  // The face names kDevB as its device, but the lower platform that forwarded it becomes the
  // owner.
  EXPECT_EQ(faces.at("FB").OwnerID, kLower);
  EXPECT_EQ(faces.at("FB").DeviceID, kDevB);
  EXPECT_EQ(ReadAll(PathOf("SHARED_14.jpg")), "a-bytes");
  EXPECT_EQ(ReadAll(faces.at("FB").Ext.SubImageList.SubImageInfoObject[0].Data), "b-bytes");
  EXPECT_FALSE(fs::exists(PathOf("OTHER_14.jpg")));
}

// A device's notification counts in its day as its uploads do: the allowance is asked once
// with the objects of the stored list, those past it are neither stored nor passed on.
TEST_F(CollectTest, ReceivedObjectsAreBoundByTheAllowance) {
  SubscribeNotificationObject notification;
  notification.InfoIDs = "FaceObjectList";
  notification.FaceObjectList =
      Body<FaceList>(FaceListBody({{"F1", kDevA, {}}, {"F2", kDevA, {}}, {"F3", kDevA, {}}}));
  notification.FaceObjectList->FaceListObject.FaceObject.emplace_back();  // an empty slot
  // A vector and not a single number, so the check below also proves that the allowance was asked
  // exactly once.
  std::vector<int64_t> asked;
  const int64_t counted = objects().StoreReceived(notification, kDevA, [&](int64_t wanted) {
    asked.push_back(wanted);
    return 2;
  });

  // Four slots are in the list but 3 is asked for: the empty slot does not count as a wanted
  // object.
  EXPECT_EQ(asked, std::vector<int64_t>{3});
  EXPECT_EQ(counted, 2);
  std::vector<std::string> left;
  for (const auto& face : notification.FaceObjectList->FaceListObject.FaceObject) {
    // Dereferenced without a check, which relies on the empty slot having been removed from the
    // list along with F3.
    left.push_back(face->FaceID);
  }
  EXPECT_EQ(left, (std::vector<std::string>{"F1", "F2"}));
  const auto kept = store_->Kept<kinds::Faces>();
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept.count("F3"), 0u);
}

// Text of an image that was not written and that names a place in the image folder, in any
// spelling, is not kept: kept, it would stand for a stored file where the image travels on.
// Deleting the object never removes a file that such text names.
TEST_F(CollectTest, UnwrittenTextNamingTheImageFolderIsNotKept) {
  auto victim_list =
      Body<FaceList>(R"({"FaceListObject":{"FaceObject":[{"FaceID":"V",)"
                     R"("SubImageList":{"SubImageInfoObject":[)" +
                     Image("VICTIM", base64::Encode("victim"), "11", "Jpeg") + "]}}]}}");
  // This file is the one that the texts below try to name. Its mixed-case ending "Jpeg" makes the
  // spelling in capitals differ in the file name as well as in the folders.
  ASSERT_EQ(FirstEntry(objects().Collect(victim_list, kDevA)).StatusCode, 0);
  const std::string victim = PathOf("VICTIM_11.Jpeg");
  const std::string hour = fs::path(victim).parent_path().string();
  std::string upper = victim;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  const fs::path link = fs::path(tmp_.path()) / "elsewhere";
  // The link lies outside the image folder but leads into it, so comparing the text with the
  // folder's path is not enough to recognise the place.
  fs::create_directory_symlink(hour, link);
  const struct {
    const char* name;
    // The text is pasted into the body unescaped. In the NUL case the backslash is doubled for
    // C++, so the JSON holds an escape that decodes to a real NUL, with ".txt" behind it: a
    // comparison of the whole text sees another name, while a C file function would stop at the
    // victim's path.
    std::string text;  // JSON string content
  } cases[] = {
      {"the stored path", victim},
      {"with ./", hour + "/./VICTIM_11.Jpeg"},
      {"with //", hour + "//VICTIM_11.Jpeg"},
      {"with ..", hour + "/../" + fs::path(hour).filename().string() + "/VICTIM_11.Jpeg"},
      {"relative", fs::relative(victim, fs::current_path()).string()},
      {"in capitals", upper},
      {"through a link", (link / "VICTIM_11.Jpeg").string()},
      {"as an image URL", "http://10.1.2.3:8080/" + victim},
      {"up to a NUL", victim + "\\u0000.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every text contains characters outside the base64 alphabet, such as the dot before the
    // ending, so the image cannot be written. Ordinary text of that sort is kept as uploaded; text
    // that leads into the image folder must be emptied in both fields, in the row and in the
    // caller's list.
    auto list = Body<FaceList>(
        R"({"FaceListObject":{"FaceObject":[{"FaceID":"X","SubImageList":{"SubImageInfoObject":[)"
        R"({"ImageID":"X","Type":"14","FileFormat":"jpg","Data":")" +
        c.text + R"(","StoragePath":")" + c.text + R"("}]}}]}})");
    ASSERT_EQ(FirstEntry(objects().Collect(list, kDevB)).StatusCode, 0);
    const auto faces = store_->Kept<kinds::Faces>();  // a copy: the rows outlive the call
    const auto& stored = faces.at("X").Ext.SubImageList.SubImageInfoObject;
    EXPECT_EQ(stored[0].Data, "");
    EXPECT_EQ(stored[0].StoragePath, "");
    const auto& sent = list.FaceListObject.FaceObject[0]->SubImageList.SubImageInfoObject[0];
    EXPECT_EQ(sent.Data, "");
    EXPECT_EQ(sent.StoragePath, "");
    // Scenes take the in-place path and are checked separately, since there one object serves as
    // both the row's content and the forwarded list.
    auto scene = Body<SceneListInput>(
        R"({"SceneListObject":{"SceneObject":[{"SceneID":"S","SubImageList":{)"
        R"("SubImageInfoObject":[{"ImageID":"S","Type":"14","FileFormat":"png","Data":")" +
        c.text + R"("}]}}]}})");
    objects().Collect(scene, kDevB);
    EXPECT_EQ(store_->scenes().at("S").Ext.SubImageList.SubImageInfoObject[0].Data, "");

    // Deleting X must not follow a path that came in as text. It also removes the row, so the next
    // case starts without an X.
    EXPECT_EQ(objects().DeleteOne<kinds::Faces>("X").StatusCode, 0);
    EXPECT_EQ(ReadAll(victim), "victim");
  }
}

// Scenes and things belong to their sender; so do dispositions, which have no device. Each
// replaces its own row, and its own files with new ones; another sender's stay.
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

  // Unlike the table for faces, these cases run one after another on the same store, so their
  // order matters: the first two need S1 with its first file, and the last one replaces S1 and
  // removes that file.
  const struct {
    const char* name;
    std::string id, sender, image;
    int64_t code;
    std::string_view status;
    std::string shared;
  } cases[] = {
      {"another sender's ID", "S1", kDevB, Image("OTHER", b_data), 1, kObjectIDTaken, "a-bytes"},
      {"another scene's file name", "S2", kDevB, Image("SHARED", b_data), 0, "", "a-bytes"},
      {"the sender's own scene", "S1", kDevA, Image("SHARED", b_data), 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = scene(c.id, c.image);
    // A reference, so after Collect it shows what was done to the caller's object; the copy in the
    // next statement keeps the upload for comparison.
    const auto& image = list.SceneListObject.SceneObject[0].SubImageList.SubImageInfoObject[0];
    const std::string uploaded = image.Data;
    const auto entry = FirstEntry(objects().Collect(list, c.sender));
    EXPECT_EQ(entry.StatusCode, c.code);
    EXPECT_EQ(entry.StatusString, c.status);
    EXPECT_EQ(ReadAll(shared), c.shared);
    EXPECT_EQ(store_->scenes().at("S1").OwnerID, kDevA);
    if (c.code != 0) {
      EXPECT_EQ(image.Data, uploaded);  // no path of a removed file
    } else {
      EXPECT_EQ(ReadAll(image.Data), "b-bytes");
      EXPECT_EQ(store_->scenes().at(c.id).Files, std::vector<std::string>{image.Data});
    }
  }
  EXPECT_FALSE(fs::exists(PathOf("OTHER_14.jpg")));

  auto disposition = [](const std::string& image) {
    return Body<DispositionList>(
        R"({"DispositionListObject":{"DispositionObject":[{"DispositionID":"X1",)"
        R"("SubImageList":{"SubImageInfoObject":[)" +
        image + "]}}]}}");
  };
  // Returns a copy of the path, so a value taken before a replacement still names the old file
  // afterwards.
  auto file_of = [&] { return store_->dispositions().at("X1").Files->at(0); };
  auto own = disposition(Image("MINE", a_data));
  EXPECT_EQ(FirstEntry(objects().Collect(own, kLower)).StatusCode, 0);
  const std::string mine = file_of();
  auto again = disposition(Image("MINE", b_data));
  EXPECT_EQ(FirstEntry(objects().Collect(again, kLower)).StatusCode, 0);
  EXPECT_EQ(ReadAll(file_of()), "b-bytes");
  // The second upload has the same image name, yet the new bytes are in another file and the old
  // one is gone.
  EXPECT_FALSE(fs::exists(mine));
  auto other = disposition(Image("MINE", a_data));
  EXPECT_EQ(FirstEntry(objects().Collect(other, kDevB)).StatusString, kObjectIDTaken);
  EXPECT_EQ(ReadAll(file_of()), "b-bytes");
  // Both read "b-bytes" for different reasons: S2 was stored by device B, and S1 was replaced by
  // its owner A with the same bytes. The disposition uploads in between must not have touched
  // either.
  for (const char* id : {"S1", "S2"}) {
    EXPECT_EQ(ReadAll(store_->scenes().at(id).Files->at(0)), "b-bytes") << id;
  }
}

TEST_F(CollectTest, AlarmsAreKeyedByNotificationAndAnsweredByDisposition) {
  auto alarms = Body<DispositionNotificationListInput>(
      R"({"DispositionNotificationListObject":{"DispositionNotificationObject":[)"
      R"({"NotificationID":"N1","DispositionID":"D1"},{"NotificationID":"N2","DispositionID":"D1"},)"
      R"({"NotificationID":"N3","DispositionID":"D2"}]}})");
  // Failures are armed by the row's key, the NotificationID, although the entry for this alarm is
  // answered under its disposition "D2".
  store_->FailSave("N3");

  auto out = objects().DispositionNotifications(alarms, kLower);

  const auto& entries = out.ResponseStatusListObject.ResponseStatusObject;
  ASSERT_EQ(entries.size(), 3u);
  // Two entries with the same Id are correct here: N1 and N2 are separate rows that belong to one
  // disposition. Keying the rows by the answered Id would merge them, and the size check below
  // would find 1.
  EXPECT_EQ(entries[0].Id, "D1");
  EXPECT_EQ(entries[1].Id, "D1");
  EXPECT_EQ(entries[2].StatusCode, 1);
  EXPECT_EQ(store_->alarms().size(), 2u);
  EXPECT_EQ(store_->alarms().at("N2").DeviceID, "");
  EXPECT_EQ(store_->alarms().at("N2").OwnerID, kLower);

  // Another sender's alarm with a stored NotificationID is refused; the owner's own replaces.
  auto later = Body<DispositionNotificationListInput>(
      R"({"DispositionNotificationListObject":{"DispositionNotificationObject":[)"
      R"({"NotificationID":"N1","DispositionID":"D9"}]}})");
  // The sender differs from the stored owner, so N1 must keep D1. The same list is then sent again
  // by the owner, so a refused call has to leave it usable.
  const auto refused = FirstEntry(objects().DispositionNotifications(later, ""));
  EXPECT_EQ(refused.StatusCode, 1);
  EXPECT_EQ(refused.StatusString, kObjectIDTaken);
  EXPECT_EQ(store_->alarms().at("N1").Ext.DispositionID, "D1");
  EXPECT_EQ(FirstEntry(objects().DispositionNotifications(later, kLower)).StatusCode, 0);
  EXPECT_EQ(store_->alarms().at("N1").Ext.DispositionID, "D9");
}

TEST_F(CollectTest, AlarmDeletionAnswersEveryID) {
  auto alarms = Body<DispositionNotificationListInput>(
      R"({"DispositionNotificationListObject":{"DispositionNotificationObject":[)"
      R"({"NotificationID":"N1","DispositionID":"D1"}]}})");
  objects().DispositionNotifications(alarms, kLower);
  store_->FailDel("BAD");

  auto out = objects().DelDispositionNotificationList({"N1", "missing", "BAD"});

  const auto& entries = out.ResponseStatusListObject.ResponseStatusObject;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].StatusCode, 0);
  // Deleting an ID that has no row counts as success, so a repeated deletion gets the same answer
  // as the first.
  EXPECT_EQ(entries[1].StatusCode, 0);
  EXPECT_EQ(entries[2].StatusCode, 1);
  // In this list a failed deletion is reported by its code alone, without the text that failed
  // saves carry.
  EXPECT_EQ(entries[2].StatusString, "");
  EXPECT_TRUE(store_->alarms().empty());

  // The form for one ID returns the failure as an error where the list form turns it into an
  // entry, so the caller can see the cause.
  auto one = objects().DelDispositionNotification("BAD");
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().Reason(), web::ErrStore.Reason());
  EXPECT_EQ(one.error().text(),
            "数据发生错误;err[delete BAD failed] := c.store.DelDispositionNotification(id)");
}

TEST_F(CollectTest, StatisticsDefaultToTodayAndIncludeBothBounds) {
  const auto [day_start, day_end] = DayBounds(testing::FixedNow());
  // A start of 0 selects the bounds of the current day, and the end passed along with it is
  // dropped: the store must receive day_end, not 1700000000.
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
  // The two strict bounds place the end after second 1700000100 begins and before 1700000101 does.
  // Rows with fractions of that last second are counted, and none of the following second.
  EXPECT_LT(calls[1].end.time_point(), system_clock::from_time_t(1700000101));

  store_->FailCount("D9");
  auto failed = objects().GetStatistics(0, 0, "D9");
  ASSERT_FALSE(failed);
  // The full text is compared, with the message first, then the cause in brackets and the call
  // that failed, so a change to any of the three breaks this check.
  EXPECT_EQ(failed.error().text(),
            "数据发生错误;err[count of faces failed] := "
            "c.storer.GetStatistics(start, end, in.DeviceID)");
}

}  // namespace
}  // namespace morvane::gat1400
