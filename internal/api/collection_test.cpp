/*
 * Drives the object endpoints and the image route through a web engine inside the test process, so
 * that routing, guards, handlers and the core run together. SetUp builds a core over the base
 * fixture's store, wraps it in a Collection and registers the routes with simple guards. Tests
 * send a request through Send, or through Serve when they choose the headers themselves. They then
 * check the reply and its traces: stored objects, the device's live count and the queued
 * federation events. SetUp registers the device those counts belong to, and reading the queue
 * empties it.
 */
#include "internal/api/collection.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "internal/api/admission.h"
#include "internal/core/gat1400/objects/testing/object_fixture.h"
#include "pkg/base64/base64.h"
#include "pkg/json/json.h"
#include "pkg/web/webtest.h"

namespace morvane::api {
namespace {
namespace fs = std::filesystem;
using web::webtest::Serve;

constexpr char kDevice[] = "34020000001190000001";

// The handlers on an engine of their own, with guards that only look at headers: a bearer
// token "ok" for the console, any "User-Identify" for a registered sender.
class CollectionTest : public gat1400::testing::ObjectCoreTest {
 protected:
  // The same images_ folder goes to the configuration, the handlers and the image route. All three
  // have to agree, or the URLs that a query answers would not lead to the stored files.
  void SetUp() override {
    ObjectCoreTest::SetUp();
    config::Bootstrap config;
    config.gat1400.prefix_dir = images_;
    config.gat1400.host = "10.1.2.3";
    config.gat1400.port = "8080";
    gat1400::CoreOptions options;
    options.start_loops = false;
    // The upload test expects a literal hour folder in the stored path, so the clock must stand
    // still.
    options.clock = [] { return gat1400::testing::FixedNow(); };
    auto core = gat1400::NewCore("34020000005030000001", store_, filer_, nullptr, config, options);
    // A fatal failure here ends SetUp before the dereference below, and GoogleTest then skips the
    // test body, so no test runs with an unset core_.
    ASSERT_TRUE(core);
    core_ = *core;
    handlers_ = std::make_shared<Collection>(*core_, images_, logger::Logger());
    // The count starts at 5, which is why the upload of two faces is expected to leave 7.
    store_->SetCount(kDevice, 5);
    core_->registry().RegisterDevice(kDevice, "camera", -1);

    CollectionGuards guards;
    guards.token = [](web::Context& c) {
      if (c.GetHeader("Authorization") != "Bearer ok") c.AbortWithStatus(401);
    };
    guards.check_register = [](web::Context& c) {
      if (c.GetHeader("User-Identify").empty()) c.AbortWithStatus(401);
    };
    // This guard is the real one, unlike its neighbours: the counts checked below depend on the
    // reservation it makes and the upload handlers take.
    guards.admit_upload = AdmitUpload(core_->registry());
    // It does nothing, so things, scenes and dispositions reach their handlers without a guard
    // having reserved any allowance; the table of uploads expects them to add 0 to the count.
    guards.check_limit = [](web::Context&) {};
    guards.check_login_or_cascade = guards.token;
    auto& viid = engine_.Group("/VIID");
    RegisterObjectRoutes(viid, handlers_, guards);
    // The image route sits on the engine itself and not under "/VIID", because an image URL is
    // only host, port and stored path.
    RegisterImageRoute(engine_, handlers_, images_);
  }

  // Both credentials are added after the caller's headers, so a request passes whichever guard its
  // route has. That makes it unfit for testing the choice between the two; the alarm test calls
  // Serve directly for that reason.
  web::webtest::FakeResponder Send(std::string method, std::string target, std::string body = {},
                                   server::HeaderList headers = {}) {
    headers.push_back({"User-Identify", kDevice});
    headers.push_back({"Authorization", "Bearer ok"});
    return Serve(engine_, std::move(method), std::move(target), std::move(headers),
                 std::move(body));
  }
  int64_t Count() { return core_->registry().LiveState(kDevice)->current_count; }
  // Taking the events removes them, so each call returns only what was queued since the previous
  // one.
  std::vector<gat1400::NotifyEntry> Queued() {
    std::vector<gat1400::NotifyEntry> out;
    while (auto e = core_->federation().TakeQueuedEvent()) out.push_back(*e);
    return out;
  }

  std::shared_ptr<const Collection> handlers_;
  web::Engine engine_;
};

// A pitch of 0 tells TurboJPEG that the rows are tightly packed. Since `out` starts as null, the
// library allocates the buffer; the bytes are copied into the string before tjFree releases it.
std::string Jpeg(int width, int height) {
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3, 128);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
  std::string bytes(reinterpret_cast<char*>(out), size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

// The data is pasted into the JSON unescaped, which base64 text allows. F1 carries one image and a
// device ID; F2 has neither, so the upload also covers a bare object.
std::string FaceUpload(const std::string& data) {
  return R"({"FaceListObject":{"FaceObject":[{"FaceID":"F1","DeviceID":")" + std::string(kDevice) +
         R"(","SubImageList":{"SubImageInfoObject":[{"ImageID":"I1","Type":"14",)"
         R"("FileFormat":"jpg","Data":")" +
         data + R"("}]}},{"FaceID":"F2"}]}})";
}

TEST_F(CollectionTest, FaceUploadIsStoredQueuedCountedAndServedBack) {
  const std::string jpeg = Jpeg(64, 48);
  auto r = Send("POST", "/VIID/Faces", FaceUpload(base64::Encode(jpeg)));

  ASSERT_EQ(r.response.status, 200) << r.response.body;
  gat1400::ResponseStatusListOutput out;
  ASSERT_TRUE(json::Decode(r.response.body, out));
  const auto& entries = out.ResponseStatusListObject.ResponseStatusObject;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Id, "F1");
  EXPECT_EQ(entries[1].Id, "F2");
  EXPECT_EQ(entries[0].RequestURL, "/VIID/Faces");
  EXPECT_EQ(Count(), 7);  // both faces

  auto queued = Queued();
  // One upload makes one event holding its whole list, not one event per face.
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0]->InfoIDs, "FaceObjectList");
  EXPECT_EQ(queued[0]->ExecuteOperation, 1);
  EXPECT_EQ(queued[0]->DeviceID, kDevice);
  // The forwarded face still carries the image as base64, although the stored one is later
  // answered with a path.
  const auto& sent = queued[0]->FaceObjectList->FaceListObject.FaceObject[0];
  EXPECT_EQ(sent->SubImageList.SubImageInfoObject[0].Data, base64::Encode(jpeg));

  // The query answers the stored path as a URL of the image route, which serves the bytes.
  auto found = Send("GET", "/VIID/Faces?PageRecordNum=10");
  ASSERT_EQ(found.response.status, 200);
  gat1400::FaceList list;
  ASSERT_TRUE(json::Decode(found.response.body, list));
  EXPECT_EQ(list.FaceListObject.TotalNum, 2);
  const gat1400::FaceObject* f1 = nullptr;
  // The face is looked up by ID so that the test does not depend on the order of the query's
  // results.
  for (const auto& f : list.FaceListObject.FaceObject) {
    if (f->FaceID == "F1") f1 = f.get();
  }
  ASSERT_NE(f1, nullptr);
  const std::string& url = f1->SubImageList.SubImageInfoObject[0].StoragePath;
  // The file name matches the ImageID "I1", the Type "14" and the format "jpg" of the upload.
  const std::string stored = fs::path(images_) / "2026121608" / "I1_14.jpg";
  EXPECT_EQ(url, "http://10.1.2.3:8080/" + stored);
  // The folder here is absolute: the URL's path is the stored path after a second slash.
  auto image = Serve(engine_, "GET", "/" + stored);
  EXPECT_EQ(image.response.status, 200);
  // Comparing inside EXPECT_TRUE keeps the binary bodies out of the failure message.
  EXPECT_TRUE(image.response.body == jpeg) << image.response.body.size() << " bytes";
  EXPECT_EQ(image.Header("Content-Type"), "image/Jpeg");
  EXPECT_EQ(image.Header("Cache-Control"), "max-age=3600");
}

TEST_F(CollectionTest, WhatCountsAndWhatARejectedBodyLeaves) {
  struct Case {
    // `counted` is the rise of the live count caused by this case alone, and `queued` the number
    // of events it leaves.
    const char* path;
    std::string body;
    int status;
    int64_t counted;
    size_t queued;
  };
  // A null entry is not counted: persons P1 and null add 1. An empty list still queues an event,
  // except for dispositions, which queue none. Bodies refused with 400 must leave the count
  // unchanged, which holds only if their reservation is given back.
  const Case cases[] = {
      {"/VIID/Faces", R"({"FaceListObject":{"FaceObject":[]}})", 200, 0, 1},
      {"/VIID/Persons", R"({"PersonListObject":{"PersonObject":[{"PersonID":"P1"},null]}})", 200, 1,
       1},
      {"/VIID/MotorVehicles", R"({"MotorVehicleListObject":{}})", 200, 0, 1},
      {"/VIID/NonMotorVehicles",
       R"({"NonMotorVehicleListObject":{"NonMotorVehicleObject":[{"NonMotorVehicleID":"N1"},)"
       R"({"NonMotorVehicleID":"N2"}]}})",
       200, 2, 1},
      {"/VIID/Things", R"({"ThingListObject":{"ThingObject":[{"ThingID":"T1"}]}})", 200, 0, 1},
      {"/VIID/Scenes", R"({"SceneListObject":{"SceneObject":[{"SceneID":"S1"}]}})", 200, 0, 1},
      {"/VIID/Dispositions", R"({"DispositionListObject":{"DispositionObject":[]}})", 200, 0, 0},
      {"/VIID/Faces", R"({"FaceListObject":{"FaceObject":[{"FaceID":[7]}]}})", 400, 0, 0},
      {"/VIID/Faces", "{not json", 400, 0, 0},
      {"/VIID/Things", "", 400, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body);
    // The cases share one device and its count keeps growing, so only the difference is compared.
    const int64_t before = Count();
    auto r = Send("POST", c.path, c.body);
    EXPECT_EQ(r.response.status, c.status) << r.response.body;
    EXPECT_EQ(Count() - before, c.counted);
    EXPECT_EQ(Queued().size(), c.queued);
    // An empty upload has to answer an empty array, not null or a missing member.
    if (c.status == 200 && c.body.find("[]") != std::string::npos) {
      EXPECT_EQ(r.response.body, R"({"ResponseStatusListObject":{"ResponseStatusObject":[]}})");
    }
  }
  EXPECT_TRUE(store_->Kept<gat1400::kinds::Faces>().empty());
  // T1 was sent without a DeviceID; the stored thing has taken the sender's.
  EXPECT_EQ(store_->things().at("T1").DeviceID, kDevice);
}

TEST_F(CollectionTest, OnlyTheStoredObjectsOfAnUploadAreForwarded) {
  gat1400::FaceList theirs;
  ASSERT_TRUE(json::Decode(R"({"FaceListObject":{"FaceObject":[{"FaceID":"THEIRS"}]}})", theirs));
  // Storing directly through the core gives THEIRS another owner and queues no event, so the
  // single event checked later comes from the upload.
  core_->objects().Collect(theirs, "34020000001190000002");

  auto r =
      Send("POST", "/VIID/Faces",
           R"({"FaceListObject":{"FaceObject":[{"FaceID":"THEIRS"},null,{"FaceID":"MINE"}]}})");
  ASSERT_EQ(r.response.status, 200) << r.response.body;
  gat1400::ResponseStatusListOutput out;
  ASSERT_TRUE(json::Decode(r.response.body, out));
  std::vector<int> codes;
  for (const auto& e : out.ResponseStatusListObject.ResponseStatusObject) {
    codes.push_back(e.StatusCode);
  }
  // Each uploaded entry gets its own status in upload order: THEIRS belongs to another device and
  // null is no object, so both answer 1, while MINE answers 0.
  EXPECT_EQ(codes, (std::vector<int>{1, 1, 0}));

  auto queued = Queued();
  ASSERT_EQ(queued.size(), 1u);
  const auto& sent = queued[0]->FaceObjectList->FaceListObject.FaceObject;
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(sent[0]);
  EXPECT_EQ(sent[0]->FaceID, "MINE");
}

TEST_F(CollectionTest, QueryAndDeletionReplies) {
  auto empty = Send("GET", "/VIID/Faces");
  EXPECT_EQ(empty.response.status, 200);
  EXPECT_EQ(empty.response.body, R"({"FaceListObject":{"FaceObject":[],"TotalNum":0}})");
  EXPECT_EQ(Send("GET", "/VIID/Faces?PageRecordNum=x").response.status, 400);

  // Without "IDList" the split of an empty text still yields one empty ID, hence one entry and not
  // an empty list.
  auto none = Send("DELETE", "/VIID/Faces");
  gat1400::ResponseStatusListOutput list;
  ASSERT_TRUE(json::Decode(none.response.body, list));
  ASSERT_EQ(list.ResponseStatusListObject.ResponseStatusObject.size(), 1u);
  EXPECT_EQ(list.ResponseStatusListObject.ResponseStatusObject[0].Id, "");
  EXPECT_EQ(list.ResponseStatusListObject.ResponseStatusObject[0].RequestURL, "/VIID/Faces");

  // Empty pieces are kept: "a,,b" splits into "a", "" and "b", which makes three entries.
  auto two = Send("DELETE", "/VIID/Persons?IDList=a,,b");
  ASSERT_TRUE(json::Decode(two.response.body, list));
  EXPECT_EQ(list.ResponseStatusListObject.ResponseStatusObject.size(), 3u);

  // M9 was never stored, yet its deletion answers StatusCode 0. A single deletion also leaves
  // RequestURL empty, unlike the list replies.
  auto one = Send("DELETE", "/VIID/MotorVehicles/M9");
  EXPECT_EQ(one.response.status, 200);
  EXPECT_EQ(one.response.body,
            R"({"ResponseStatusObject":{"Id":"M9","StatusCode":0,"RequestURL":"",)"
            R"("StatusString":"","LocalTime":""}})");

  // Alarm IDs come from the form of the body, never from the query string.
  auto alarms = Send("DELETE", "/VIID/DispositionNotifications?IDList=q1,q2", "IDList=n1,n2,n3",
                     {{"Content-Type", "application/x-www-form-urlencoded"}});
  ASSERT_TRUE(json::Decode(alarms.response.body, list));
  ASSERT_EQ(list.ResponseStatusListObject.ResponseStatusObject.size(), 3u);
  EXPECT_EQ(list.ResponseStatusListObject.ResponseStatusObject[2].Id, "n3");

  // This stays last because the queries above need a store that answers.
  store_->FailFind();
  auto failed = Send("GET", "/VIID/NonMotorVehicles");
  EXPECT_EQ(failed.response.status, 400);
  gat1400::ResponseStatus status;
  ASSERT_TRUE(json::Decode(failed.response.body, status));
  EXPECT_EQ(status.ResponseStatusObject.StatusCode, 1);
  EXPECT_EQ(status.ResponseStatusObject.StatusString,
            "数据发生错误;err[select failed] := c.storer.FindNonMotorVehicles(&list, in)");
}

// An alarm belongs to whoever admission let through: the console with its token, whatever
// "User-Identify" says, or the registered sender.
TEST_F(CollectionTest, AlarmUploadsTakeTheTokenOrARegisteredSenderAsTheirOwner) {
  struct Case {
    const char* name;
    server::HeaderList headers;
    int status;
    std::string owner;
  };
  // The "Bearer " prefix alone decides which guard runs. A bad token therefore gets 401 even
  // beside a valid sender ID, while "Digest x" falls to the sender check. An empty owner stands
  // for the console.
  const Case cases[] = {
      {"token", {{"Authorization", "Bearer ok"}}, 200, ""},
      {"token beside a sender's ID",
       {{"Authorization", "Bearer ok"}, {"User-Identify", kDevice}},
       200,
       ""},
      {"registered sender", {{"User-Identify", kDevice}}, 200, kDevice},
      {"sender repeating its digest",
       {{"User-Identify", kDevice}, {"Authorization", "Digest x"}},
       200,
       kDevice},
      {"bad token", {{"Authorization", "Bearer bad"}, {"User-Identify", kDevice}}, 401, ""},
      {"nobody", {}, 401, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The store is shared by all cases, so each needs its own ID for the lookup to find its own
    // alarm.
    const std::string id = std::string("N-") + c.name;
    const std::string body =
        R"({"DispositionNotificationListObject":{"DispositionNotificationObject":[)"
        R"({"NotificationID":")" +
        id + R"(","DispositionID":"D1"}]}})";
    auto r = Serve(engine_, "POST", "/VIID/DispositionNotifications", c.headers, body);
    EXPECT_EQ(r.response.status, c.status);
    const auto alarms = store_->alarms();
    if (c.status != 200) {
      EXPECT_EQ(alarms.count(id), 0u);
      continue;
    }
    ASSERT_EQ(alarms.count(id), 1u);
    EXPECT_EQ(alarms.at(id).OwnerID, c.owner);
  }
}

TEST_F(CollectionTest, ImageRouteCases) {
  fs::create_directories(fs::path(images_) / "2026121608");
  const std::string jpeg = Jpeg(400, 300);
  std::ofstream(fs::path(images_) / "2026121608" / "a.jpg", std::ios::binary) << jpeg;
  std::ofstream(fs::path(images_) / "2026121608" / "note.txt") << "plain";
  // This file really exists outside the image folder, so the 404 expected for the "../" targets
  // cannot be put down to a missing file.
  std::ofstream(fs::path(tmp_.path()) / "secret.jpg", std::ios::binary) << jpeg;
  // ImageRoute ends in "*path"; cutting those 5 characters leaves the folder with its trailing
  // slash.
  const std::string base = ImageRoute(images_).substr(0, ImageRoute(images_).size() - 5);
  struct Case {
    std::string target;
    int status;
    int width;  // of the JPEG answered; 0: the body is checked otherwise
  };
  // One given side fixes the other by the 400 to 300 ratio: h=30 gives width 30 * 400 / 300 = 40.
  // Zero for both means no resizing, and the file's own bytes come back. The text file exists, but
  // asking for it with a width answers 404.
  const Case cases[] = {
      {base + "2026121608/a.jpg", 200, 0},
      {base + "2026121608/a.jpg?w=0&h=0", 200, 0},
      {base + "2026121608/a.jpg?w=200", 200, 200},
      {base + "2026121608/a.jpg?h=30", 200, 40},
      {base + "2026121608/a.jpg?w=3000", 400, 0},
      {base + "2026121608/a.jpg?h=-1", 400, 0},
      {base + "2026121608/a.jpg?w=abc", 400, 0},
      {base + "2026121608/missing.jpg", 404, 0},
      {base + "2026121608/note.txt?w=10", 404, 0},
      {base + "../secret.jpg", 404, 0},
      {base + "2026121608/../../secret.jpg?w=10", 404, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto r = Serve(engine_, "GET", c.target);
    ASSERT_EQ(r.response.status, c.status) << r.response.body.substr(0, 200);
    if (c.status == 404) {
      EXPECT_EQ(r.response.body, "\"文件不存在\"");
    }
    if (c.status == 400 && c.target.find("3000") != std::string::npos) {
      EXPECT_NE(r.response.body.find("请求参数不正确"), std::string::npos);
    }
    if (c.status == 200 && c.width == 0) {
      EXPECT_TRUE(r.response.body == jpeg) << r.response.body.size() << " bytes";
    }
    if (c.width > 0) {
      tjhandle tj = tjInitDecompress();
      int w = 0, h = 0, sub = 0, cs = 0;
      EXPECT_EQ(
          tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(r.response.body.data()),
                              r.response.body.size(), &w, &h, &sub, &cs),
          0);
      tjDestroy(tj);
      EXPECT_EQ(w, c.width);
      // Multiplying crosswise avoids rounding: for 200 by 150, both sides are 60000.
      EXPECT_EQ(h * 400, w * 300);  // the aspect ratio is kept
    }
  }
}

}  // namespace
}  // namespace morvane::api
