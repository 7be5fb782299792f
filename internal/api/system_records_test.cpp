/*
 * Checks in one table which JSON values of DeviceID give an ID and which give none, each decoded
 * through the whole register body as in a request.
 */
#include "internal/api/system_records.h"

#include <gtest/gtest.h>

#include "pkg/json/json.h"

namespace morvane::api {
namespace {

TEST(DeviceIDText, StringsAndIntegersOfAnySizeOnly) {
  struct Case {
    const char* body;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {R"({"RegisterObject":{"DeviceID":"34020000001190000001"}})", "34020000001190000001"},
      {R"({"RegisterObject":{"DeviceID":34020000001190000001}})", "34020000001190000001"},
      {R"({"RegisterObject":{"DeviceID":"3402\u0030"}})", "34020"},
      {R"({"RegisterObject":{"DeviceID":-12}})", "-12"},
      {R"({"RegisterObject":{"DeviceID":0}})", "0"},
      {R"({"RegisterObject":{"DeviceID":3.5}})", std::nullopt},
      {R"({"RegisterObject":{"DeviceID":1e20}})", std::nullopt},
      {R"({"RegisterObject":{"DeviceID":{"a":1}}})", std::nullopt},
      {R"({"RegisterObject":{"DeviceID":["1"]}})", std::nullopt},
      {R"({"RegisterObject":{"DeviceID":true}})", std::nullopt},
      {R"({"RegisterObject":{"DeviceID":null}})", std::nullopt},
      {R"({"RegisterObject":{}})", std::nullopt},
  };
  for (const auto& tc : cases) {
    RegisterCheckInput in;
    // Decoding must succeed even for a list, null or a missing field: the raw field takes them,
    // and DeviceIDText alone turns them down.
    ASSERT_TRUE(json::Decode(tc.body, in)) << tc.body;
    EXPECT_EQ(DeviceIDText(in.RegisterObject.DeviceID), tc.id) << tc.body;
  }
}

}  // namespace
}  // namespace morvane::api
