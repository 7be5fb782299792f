/*
 * Tests of deleting stored objects through `Objects::Delete` and `Objects::DeleteOne`, checking
 * the status codes, the rows left in the store and the files left on disk. Rows are put in through
 * `Collect` or saved directly, and the fixture's store and filer can be told to fail for a chosen
 * ID or path. Together the tests pin down that a row outlives a file that could not be removed,
 * and that the files to remove are chosen from the row itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/gat1400/objects/testing/object_fixture.h"
#include "pkg/base64/base64.h"

namespace morvane::gat1400 {
namespace {
namespace fs = std::filesystem;

class DeleteObjectsTest : public testing::ObjectCoreTest {
 protected:
  // Stores face `id` with one image file and returns that file's path.
  std::string StoreFace(const std::string& id) {
    auto list = Body<FaceList>(R"({"FaceListObject":{"FaceObject":[{"FaceID":")" + id +
                               R"(","SubImageList":{"SubImageInfoObject":[{"ImageID":")" + id +
                               R"(","Type":"14","FileFormat":"jpg","Data":")" +
                               base64::Encode("jpeg") + R"("}]}}]}})");
    objects().Collect(list, "34020000001190000001");
    // The stored name joins the image ID and its Type, so face F1 gives F1_14.jpg.
    return PathOf(id + "_14.jpg");
  }
  static std::vector<int64_t> Codes(const ResponseStatusListOutput& out) {
    std::vector<int64_t> codes;
    for (const auto& e : out.ResponseStatusListObject.ResponseStatusObject) {
      codes.push_back(e.StatusCode);
    }
    return codes;
  }
};

TEST_F(DeleteObjectsTest, FilesGoBeforeTheRowAndMissingOnesCountAsGone) {
  const std::string kept = StoreFace("F1");
  const std::string gone = StoreFace("F2");
  fs::remove(gone);  // pruned by the size limit meanwhile
  ASSERT_TRUE(fs::exists(kept));

  // The last two IDs have no row, and one is empty: having nothing to delete counts as success,
  // and each ID still gets its entry, in request order.
  auto out = objects().Delete<kinds::Faces>({"F1", "F2", "missing", ""});

  const auto& entries = out.ResponseStatusListObject.ResponseStatusObject;
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].Id, "F1");
  EXPECT_EQ(entries[3].Id, "");
  EXPECT_EQ(Codes(out), (std::vector<int64_t>{0, 0, 0, 0}));
  EXPECT_EQ(entries[0].LocalTime, "20261216083000");
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_TRUE(store_->Kept<kinds::Faces>().empty());
}

TEST_F(DeleteObjectsTest, ARowWhoseFileStaysIsKeptAndAnsweredAsFailed) {
  const std::string path = StoreFace("F1");
  filer_->FailDelete(path);

  EXPECT_EQ(Codes(objects().Delete<kinds::Faces>({"F1"})), std::vector<int64_t>{1});
  // The list deletion above kept the row, so this call finds it again and fails on the same file.
  EXPECT_EQ(objects().DeleteOne<kinds::Faces>("F1").StatusCode, 1);
  EXPECT_EQ(store_->Kept<kinds::Faces>().count("F1"), 1u);

  filer_->Heal();
  EXPECT_EQ(objects().DeleteOne<kinds::Faces>("F1").StatusCode, 0);  // a later deletion tries again
  EXPECT_TRUE(store_->Kept<kinds::Faces>().empty());
  EXPECT_FALSE(fs::exists(path));
}

// A deletion removes the files that the row records, never one that text of an image names.
// A row stored before files were recorded names its files in Data, in the exact form of a
// stored path: only those go.
TEST_F(DeleteObjectsTest, OnlyTheFilesTheRowRecordsAreRemoved) {
  // Another object's image inside the store. It has to survive each case, even those where the
  // Data of row X names it.
  const std::string victim = StoreFace("VICTIM");
  const std::string hour = fs::path(victim).parent_path().string();
  const fs::path outside = fs::path(tmp_.path()) / "outside.jpg";
  std::ofstream(outside) << "keep";
  using Files = std::optional<std::vector<std::string>>;
  const struct {
    const char* name;
    bool record;  // the row records OWN
    Files files;  // else this
    std::vector<std::string> data;
    bool own_removed;
  } cases[] = {
      {"recorded, whatever Data says", true, {}, {victim, outside.string()}, true},
      {"nothing recorded", false, Files(std::vector<std::string>{}), {"OWN"}, false},
      {"stored before: Data in stored form", false, std::nullopt, {"OWN"}, true},
      {"stored before: other spellings",
       false,
       std::nullopt,
       {hour + "/./VICTIM_14.jpg", hour + "//VICTIM_14.jpg",
        hour + "/../" + fs::path(hour).filename().string() + "/VICTIM_14.jpg", outside.string()},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The two-argument Write replaces what is stored under the name, so a file left by an earlier
    // case does not push this one aside to another path.
    auto own = filer_->Write(base64::Encode("own"), "2026121608/OWN_14.jpg");
    ASSERT_TRUE(own);
    Face row;
    row.ID = "X";
    // An empty list and no list differ: the first says that the upload wrote no file, so Data is
    // ignored, while the second marks a row from before files were recorded, whose Data is then
    // consulted.
    row.Files = c.record ? Files(std::vector<std::string>{*own}) : c.files;
    for (const std::string& data : c.data) {
      SubImageInfo image;
      // "OWN" stands for the path that Write returned, which is not known when the table is built.
      image.Data = image.StoragePath = data == "OWN" ? *own : data;
      row.Ext.SubImageList.SubImageInfoObject.push_back(image);
    }
    ASSERT_TRUE(store_->Rows<kinds::Faces>().Save(row));

    EXPECT_EQ(objects().DeleteOne<kinds::Faces>("X").StatusCode, 0);

    // The row goes in each case, also where OWN stays on disk: a file that the row does not claim
    // is no failed removal.
    EXPECT_EQ(store_->Kept<kinds::Faces>().count("X"), 0u);
    EXPECT_EQ(fs::exists(*own), !c.own_removed);
    EXPECT_EQ(ReadAll(victim), "jpeg");
    EXPECT_TRUE(fs::exists(outside));
  }
}

// A failed read always fails the entry in a list deletion, but in a single deletion the kind
// decides through `kOneReadFails`: only motor vehicles answer 1. A failed row delete answers 1 for
// each kind either way.
TEST_F(DeleteObjectsTest, ReadAndRowFailuresByKind) {
  store_->FailGet("R");
  store_->FailDel("D");
  struct Case {
    const char* name;
    // Expected status codes: a list deletion whose row cannot be read, a single deletion of the
    // same, and a single deletion whose row delete fails.
    int64_t list_read, one_read, one_row;
    std::function<ResponseStatusListOutput(const std::vector<std::string>&)> list;
    std::function<ResponseStatusObject(std::string_view)> one;
  };
  const Objects& objects = core_->objects();
  const Case cases[] = {
      {"faces", 1, 0, 1, [&](auto& ids) { return objects.Delete<kinds::Faces>(ids); },
       [&](auto id) { return objects.DeleteOne<kinds::Faces>(id); }},
      {"persons", 1, 0, 1, [&](auto& ids) { return objects.Delete<kinds::Persons>(ids); },
       [&](auto id) { return objects.DeleteOne<kinds::Persons>(id); }},
      {"motor vehicles", 1, 1, 1,
       [&](auto& ids) { return objects.Delete<kinds::MotorVehicles>(ids); },
       [&](auto id) { return objects.DeleteOne<kinds::MotorVehicles>(id); }},
      {"non-motor vehicles", 1, 0, 1,
       [&](auto& ids) { return objects.Delete<kinds::NonMotorVehicles>(ids); },
       [&](auto id) { return objects.DeleteOne<kinds::NonMotorVehicles>(id); }},
  };
  // "D" is stored, so that its row delete is tried and fails.
  kinds::Analysed::ForEach([&]<class Kind>(Kind) {
    typename Kind::Row row;
    row.ID = "D";
    ASSERT_TRUE(store_->Rows<Kind>().Save(row));
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The failures of "R" and "D" do not stop the loop: "ok", which has no row, still gets its
    // entry with 0. For faces the codes are 1, 1, 0.
    EXPECT_EQ(Codes(c.list({"R", "D", "ok"})), (std::vector<int64_t>{c.list_read, 1, 0}));
    EXPECT_EQ(c.one("R").StatusCode, c.one_read);
    EXPECT_EQ(c.one("D").StatusCode, c.one_row);
    EXPECT_EQ(c.one("ok").StatusCode, 0);
  }
}

}  // namespace
}  // namespace morvane::gat1400
