// The object operations over the real database store, on SQLite and PostgreSQL: what the
// Core writes into a row is what a query gives back, and deletion removes file and row.
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/core/gat1400/objects/testing/object_fixture.h"
#include "internal/core/gat1400/store/gat1400db/gat1400db.h"
#include "pkg/base64/base64.h"
#include "pkg/orm/testdb.h"

namespace morvane::gat1400 {
namespace {
namespace fs = std::filesystem;

TEST(ObjectOpsDb, UploadQueryCountAndDeleteThroughTheStore) {
  auto t = orm::testing::TestDatabase::Create();
  ASSERT_TRUE(t) << t.error().text();
  auto store = std::make_shared<gat1400db::DB>((*t)->shared());
  ASSERT_TRUE(store->AutoMigrate(true));
  testutil::TempDir tmp;
  const std::string images = (fs::path(tmp.path()) / "images").string();
  CoreOptions options;
  options.start_loops = false;
  options.clock = [] { return testing::FixedNow(); };
  auto made =
      NewCore("34020000005030000001", store,
              std::make_shared<LocalWriter>(images, 1 << 20, nullptr, 0), nullptr, {}, options);
  ASSERT_TRUE(made);
  const Core& core = **made;

  const std::string body =
      R"({"FaceListObject":{"FaceObject":[{"FaceID":"F1","DeviceID":"D1","SubImageList":)"
      R"({"SubImageInfoObject":[{"ImageID":"I1","Type":"14","FileFormat":"jpg","Data":")" +
      base64::Encode("jpeg bytes") + R"("}]}},{"FaceID":"F2","DeviceID":"D1"}]}})";
  for (int upload = 0; upload < 2; ++upload) {  // the second replaces the rows
    FaceList list;
    ASSERT_TRUE(json::Decode(body, list));
    auto out = core.objects().Collect(list);
    for (const auto& e : out.ResponseStatusListObject.ResponseStatusObject) {
      EXPECT_EQ(e.StatusCode, 0);
    }
  }

  FindFacesInput in;
  in.DeviceID = "D1";
  auto found = core.objects().Find(in, {});
  ASSERT_TRUE(found) << found.error().text();
  EXPECT_EQ(found->TotalNum, 2);
  const std::string path = (fs::path(images) / "2026121608" / "I1_14.jpg").string();
  bool seen = false;
  for (const auto& face : found->FaceObject) {
    if (face->FaceID != "F1") continue;
    seen = true;
    ASSERT_EQ(face->SubImageList.SubImageInfoObject.size(), 1u);
    EXPECT_EQ(face->SubImageList.SubImageInfoObject[0].Data, path);
    EXPECT_EQ(face->SubImageList.SubImageInfoObject[0].StoragePath, path);
  }
  EXPECT_TRUE(seen);

  auto today = core.objects().GetStatistics(0, 0, "D1");
  ASSERT_TRUE(today) << today.error().text();
  EXPECT_EQ(today->total, 2);

  auto deleted = core.objects().Delete<kinds::Faces>({"F1"});
  EXPECT_EQ(deleted.ResponseStatusListObject.ResponseStatusObject[0].StatusCode, 0);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(core.objects().Find(in, {})->TotalNum, 1);
}

}  // namespace
}  // namespace morvane::gat1400
