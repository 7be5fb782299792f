// Reading the standard's records from bodies as devices and platforms send them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal/core/gat1400/records/disposition.h"
#include "internal/core/gat1400/records/face.h"
#include "internal/core/gat1400/records/motor_vehicle.h"
#include "internal/core/gat1400/records/non_motor_vehicle.h"
#include "internal/core/gat1400/records/person.h"
#include "internal/core/gat1400/records/scene.h"
#include "internal/core/gat1400/records/subscribe.h"
#include "internal/core/gat1400/records/thing.h"
#include "internal/core/gat1400/records/video_slice.h"
#include "pkg/json/json.h"
#include "pkg/json/scan.h"

namespace morvane::gat1400 {
namespace {

// A face upload as a camera sends it; each case below changes one part of it.
constexpr const char* kFaceUpload = R"({"FaceListObject":{"FaceObject":[{
  "FaceID":"340200000011900000010220171219100515999830656599","InfoKind":1,
  "SourceID":"34020000001190000001022017121910051599983","DeviceID":"34020000001190000001",
  "LeftTopX":120,"LeftTopY":80,"RightBtmX":360,"RightBtmY":420,
  "FaceAppearTime":"20171219100515","GenderCode":"1","Similaritydegree":0.93,
  "SubImageList":{"SubImageInfoObject":[{"ImageID":"34020000001190000001022017121910051599983",
    "EventSort":10,"DeviceID":"34020000001190000001","StoragePath":"","Type":"11",
    "FileFormat":"Jpeg","ShotTime":"20171219100515","Width":360,"Height":480,
    "Data":"/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQ=="}]}}],"TotalNum":1}})";

std::string Replace(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(Gat1400Decode, FaceUploadVariants) {
  const std::string upload = kFaceUpload;
  const struct {
    const char* name;
    std::string body;
    const char* wrong_field;  // nullptr: the body reads
  } cases[] = {
      {"as sent", upload, nullptr},
      {"keys in other letter cases",
       Replace(Replace(Replace(Replace(upload, "\"FaceListObject\"", "\"facelistobject\""),
                               "\"FaceObject\"", "\"FACEOBJECT\""),
                       "\"FaceID\"", "\"faceid\""),
               "\"Width\"", "\"width\""),
       nullptr},
      {"unknown keys at every level",
       Replace(Replace(Replace(upload, "{\"FaceListObject\"",
                               "{\"Vendor\":{\"v\":[1,2]},\"FaceListObject\""),
                       "\"InfoKind\"", "\"Extra\":null,\"Unused\":\"x\",\"InfoKind\""),
               "\"EventSort\"", "\"Quality\":99.5,\"EventSort\""),
       nullptr},
      {"number where text is expected", Replace(upload, "\"GenderCode\":\"1\"", "\"GenderCode\":1"),
       "FaceListObject.FaceObject.GenderCode"},
      {"text where a number is expected", Replace(upload, "\"InfoKind\":1", "\"InfoKind\":\"1\""),
       "FaceListObject.FaceObject.InfoKind"},
      {"text for an image's number", Replace(upload, "\"Width\":360", "\"Width\":\"360\""),
       "FaceListObject.FaceObject.SubImageList.SubImageInfoObject.Width"},
      {"a list where the image list record is expected",
       Replace(Replace(upload, "\"SubImageList\":{", "\"SubImageList\":[{"), "}]}}],", "}]}]}],"),
       "FaceListObject.FaceObject.SubImageList"},
  };
  for (const auto& c : cases) {
    FaceList faces;
    const json::DecodeStatus st = json::Decode(c.body, faces);
    if (c.wrong_field != nullptr) {
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().kind, json::DecodeErrorKind::kWrongType) << c.name;
      EXPECT_EQ(st.error().field, c.wrong_field) << c.name;
      continue;
    }
    ASSERT_TRUE(st) << c.name << ": " << st.error().text;
    ASSERT_EQ(faces.FaceListObject.FaceObject.size(), 1u) << c.name;
    const FaceObject& face = *faces.FaceListObject.FaceObject[0];
    EXPECT_EQ(face.FaceID, "340200000011900000010220171219100515999830656599") << c.name;
    EXPECT_EQ(face.InfoKind, 1) << c.name;
    EXPECT_EQ(face.RightBtmY, 420) << c.name;
    EXPECT_DOUBLE_EQ(face.Similaritydegree, 0.93) << c.name;
    ASSERT_EQ(face.SubImageList.SubImageInfoObject.size(), 1u) << c.name;
    EXPECT_EQ(face.SubImageList.SubImageInfoObject[0].Width, 360) << c.name;
    EXPECT_EQ(face.SubImageList.SubImageInfoObject[0].Data,
              "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQ==")
        << c.name;
    EXPECT_EQ(faces.FaceListObject.TotalNum, 1) << c.name;
  }
}

// Every truncation and many one-byte damages of a real upload: decoding never crashes, never
// accepts what is not JSON, and reports the class that the strict scanner sees.
TEST(Gat1400Decode, DamagedUploadsFailCleanly) {
  // Also with values that no field takes, which the decoder checks on its own.
  const std::string with_unknown =
      Replace(kFaceUpload, "\"InfoKind\"", "\"Vendor\":{\"v\":[1,true,null,\"x\"]},\"InfoKind\"");
  std::vector<std::string> bodies;
  for (const std::string& upload : {std::string(kFaceUpload), with_unknown}) {
    for (size_t n = 0; n < upload.size(); ++n) bodies.push_back(upload.substr(0, n));
    for (size_t at = 0; at < upload.size(); ++at) {
      for (char c : {'"', '}', ']', '1', '\\', ',', 'x'}) {
        std::string damaged = upload;
        damaged[at] = c;
        bodies.push_back(std::move(damaged));
      }
    }
  }
  for (const std::string& body : bodies) {
    FaceList faces;
    const json::DecodeStatus st = json::Decode(body, faces);
    const json::ScanResult scan = json::Scan(body);
    if (scan.status == json::ScanStatus::kValid) {
      if (!st) {
        EXPECT_EQ(st.error().kind, json::DecodeErrorKind::kWrongType) << body;
      }
      continue;
    }
    ASSERT_FALSE(st) << body;
    const auto want = scan.status == json::ScanStatus::kEmpty ? json::DecodeErrorKind::kEmpty
                      : scan.status == json::ScanStatus::kUnexpectedEnd
                          ? json::DecodeErrorKind::kUnexpectedEnd
                          : json::DecodeErrorKind::kSyntax;
    EXPECT_EQ(st.error().kind, want) << body;
    if (want == json::DecodeErrorKind::kSyntax) {
      EXPECT_EQ(st.error().offset, static_cast<int64_t>(scan.offset)) << body;
    }
  }
}

std::string ReadFixture(const std::string& name) {
  const auto path = std::filesystem::path(__FILE__).parent_path() / "testdata" / name;
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

template <class T>
std::string RoundTrip(const std::string& text) {
  T object;
  const json::DecodeStatus st = json::Decode(text, object);
  EXPECT_TRUE(st) << (st ? "" : st.error().text);
  return json::Encode(object);
}

// Each fixture sets every field of the object under its standard key, in the standard order,
// with a value of the standard type; reading and writing it back must give the same text.
TEST(Gat1400Decode, EveryFieldOfEveryObjectRoundTrips) {
  const struct {
    const char* file;
    std::string (*round_trip)(const std::string&);
  } cases[] = {
      {"FaceObject.json", &RoundTrip<FaceObject>},
      {"PersonObject.json", &RoundTrip<PersonObject>},
      {"MotorVehicleObject.json", &RoundTrip<MotorVehicleObject>},
      {"NonMotorVehicleObject.json", &RoundTrip<NonMotorVehicleObject>},
      {"ThingObject.json", &RoundTrip<ThingObject>},
      {"SceneObject.json", &RoundTrip<SceneObject>},
      {"VideoSliceObject.json", &RoundTrip<VideoSliceObject>},
      {"DispositionObject.json", &RoundTrip<DispositionObject>},
      {"SubscribeObject.json", &RoundTrip<SubscribeObject>},
      {"DispositionNotificationObject.json", &RoundTrip<DispositionNotificationObject>},
  };
  for (const auto& c : cases) {
    const std::string fixture = ReadFixture(c.file);
    ASSERT_FALSE(fixture.empty()) << c.file;
    EXPECT_EQ(c.round_trip(fixture), fixture) << c.file;
  }
}

}  // namespace
}  // namespace morvane::gat1400
