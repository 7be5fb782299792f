// The object operations over the real database store, on SQLite and PostgreSQL: what the
// Core writes into a row is what a query gives back, only its owner replaces it, and deletion
// removes the files it recorded and the row.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "internal/core/gat1400/objects/testing/object_fixture.h"
#include "internal/core/gat1400/store/gat1400db/gat1400db.h"
#include "pkg/base64/base64.h"
#include "pkg/orm/query.h"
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
  const struct {
    const char* sender;
    int64_t code;
  } uploads[] = {{"S1", 0}, {"S1", 0}, {"S2", 1}};  // the owner replaces its rows, no one else
  for (const auto& upload : uploads) {
    SCOPED_TRACE(upload.sender);
    FaceList list;
    ASSERT_TRUE(json::Decode(body, list));
    auto out = core.objects().Collect(list, upload.sender);
    for (const auto& e : out.ResponseStatusListObject.ResponseStatusObject) {
      EXPECT_EQ(e.StatusCode, upload.code);
    }
  }

  FindFacesInput in;
  in.DeviceID = "D1";
  auto found = core.objects().Find(in, {});
  ASSERT_TRUE(found) << found.error().text();
  EXPECT_EQ(found->TotalNum, 2);
  // Sent again, F1 has a file of its own beside the first one's name, which is gone.
  const std::string first = (fs::path(images) / "2026121608" / "I1_14.jpg").string();
  EXPECT_FALSE(fs::exists(first));
  std::vector<Face> rows;
  ASSERT_TRUE(orm::Query<Face>((*t)->db()).Where("\"id\" = ?", "F1").Find(rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].OwnerID, "S1");
  ASSERT_TRUE(rows[0].Files && rows[0].Files->size() == 1u);
  const std::string path = rows[0].Files->front();
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(first).parent_path());
  std::ifstream file(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "jpeg bytes");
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
