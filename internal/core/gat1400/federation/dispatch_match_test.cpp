/*
 * Checks the matching rules with tables of inputs and expected answers, so no server or store is
 * needed. Every row prints its input when it fails, because one test runs many of them. Time
 * windows are compared with a fixed instant, which keeps the results independent of the clock.
 */
#include "internal/core/gat1400/federation/dispatch_match.h"

#include <gtest/gtest.h>

#include "pkg/timeutil/compact.h"

namespace morvane::gat1400 {
namespace {

TEST(DispatchMatch, DetailCodesOfEveryList) {
  const struct {
    const char* list;
    const char* code;
  } cases[] = {{"DeviceList", "3"},
               {"DeviceStatusList", "4"},
               {"APSObjectList", "5"},
               {"APSStatusObjectList", "6"},
               {"PersonObjectList", "11"},
               {"FaceObjectList", "12"},
               {"MotorVehicleObjectList", "13"},
               {"NonMotorVehicleObjectList", "14"},
               {"ThingObjectList", "15"},
               {"SceneObjectList", "16"}};
  for (const auto& c : cases) EXPECT_EQ(SubscribeDetailCodes(c.list), c.code) << c.list;
  // List names are case-sensitive, and a name without a detail code gives nullopt.
  EXPECT_FALSE(SubscribeDetailCodes("faceobjectlist"));
  EXPECT_FALSE(SubscribeDetailCodes("DispositionList"));
}

// In "12, 13" the second piece is " 13" with its blank, so "13" is not held; "112" shows that
// containing the code is not enough.
TEST(DispatchMatch, DetailPiecesMatchExactly) {
  const struct {
    const char* detail;
    const char* code;
    bool holds;
  } cases[] = {
      {"12", "12", true},      {"11,12", "12", true}, {"11,12", "11", true}, {"12, 13", "12", true},
      {"12, 13", "13", false}, {"112", "12", false},  {"", "12", false},     {"12,", "12", true},
      {",3", "3", true},       {"1,2", "12", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DetailHolds(c.detail, c.code), c.holds) << '"' << c.detail << "\" " << c.code;
  }
}

TEST(DispatchMatch, TimeWindowIsInclusiveAndNeedsAnEndTime) {
  // The rows lie around this instant: a begin one second later or an end one second earlier shuts
  // it out.
  const auto now = *timeutil::ParseCompactLocal("20261216100000");
  const struct {
    const char* begin;
    const char* end;
    bool in;
  } cases[] = {
      {"", "20261216100000", true},                // no lower bound; ends now
      {"20261216100000", "20991231000000", true},  // begins now
      {"20261216100001", "20991231000000", false},
      {"", "20261216095959", false},
      {"garbage", "20991231000000", true},  // a begin that does not parse: no bound
      {"", "", false},                      // no end: never
      {"", "2099-12-31", false},
  };
  for (const auto& c : cases) {
    SubscribeObject s;
    s.BeginTime = c.begin;
    s.EndTime = c.end;
    EXPECT_EQ(TimeWindow::Of(s).Holds(now), c.in) << c.begin << " .. " << c.end;
  }
}

}  // namespace
}  // namespace morvane::gat1400
