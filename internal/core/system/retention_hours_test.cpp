/*
 * Checks the conversion between hour settings and task periods in both directions, and the range
 * check that must come before writing. Tasks are built in memory with just a key and a period, so
 * no task file or engine is involved. The boundary cases sit exactly at and one past kMaxHours, on
 * both signs.
 */
#include "internal/core/system/retention_hours.h"

#include <gtest/gtest.h>

namespace morvane::system {
namespace {

using std::chrono::minutes;
using std::chrono::nanoseconds;

crontab::Task TaskOf(std::string key, nanoseconds expired) {
  crontab::Task t;
  t.key = std::move(key);
  t.func.expired = expired;
  return t;
}

// Rounding, a repeated key and a key without a setting are all covered by one list.
TEST(RetentionHours, ReadFromTheTasksInWholeHours) {
  const std::vector<crontab::Task> tasks = {
      TaskOf("CleanFace", minutes(90)),          // remainder dropped
      TaskOf("CleanPerson", minutes(-90)),       // towards zero
      TaskOf("CleanMotorVehicle", minutes(59)),  // less than an hour
      TaskOf("CleanNoneMotorVehicle", std::chrono::hours(5)),
      TaskOf("CleanNoneMotorVehicle", std::chrono::hours(7)),  // the last of one key wins
      TaskOf("CleanVcode", std::chrono::hours(9)),             // no setting of its own
  };
  const ResouceExpirtHour h = HoursFromTasks(tasks);
  EXPECT_EQ(h.Face, 1);
  EXPECT_EQ(h.Person, -1);
  EXPECT_EQ(h.MotorVehicle, 0);
  EXPECT_EQ(h.NoneMotorVehicle, 7);
  EXPECT_EQ(h.Video + h.Picture + h.File + h.Thing, 0);
}

TEST(RetentionHours, RangeIsWhatSixtyFourBitNanosecondsHold) {
  struct Case {
    // A pointer to member lets each row pick the setting it fills.
    int64_t ResouceExpirtHour::*field;
    int64_t value;
    const char* refused_message;  // nullptr: accepted
  };
  // The limit in the messages is INT64_MAX / kHourNanos rounded down. INT64_MIN is included
  // because its negation does not fit 64 bits.
  const Case cases[] = {
      {&ResouceExpirtHour::Face, kMaxHours, nullptr},
      {&ResouceExpirtHour::Face, -kMaxHours, nullptr},
      {&ResouceExpirtHour::Face, kMaxHours + 1, "face 超出范围，最多 2562047 小时"},
      {&ResouceExpirtHour::Person, -kMaxHours - 1, "person 超出范围，最多 2562047 小时"},
      {&ResouceExpirtHour::NoneMotorVehicle, INT64_MAX,
       "none_motor_vehicle 超出范围，最多 2562047 小时"},
      {&ResouceExpirtHour::MotorVehicle, INT64_MIN, "motor_vehicle 超出范围，最多 2562047 小时"},
      // Settings without a task are ignored, whatever they hold.
      {&ResouceExpirtHour::Video, INT64_MAX, nullptr},
  };
  for (const auto& tc : cases) {
    ResouceExpirtHour h;
    // The other settings keep their default, so a refusal must name the key of this one.
    h.*(tc.field) = tc.value;
    auto st = CheckHoursRange(h);
    if (tc.refused_message == nullptr) {
      EXPECT_TRUE(st) << tc.value;
    } else {
      ASSERT_FALSE(st) << tc.value;
      EXPECT_EQ(st.error().Reason(), "ErrBadRequest");
      EXPECT_EQ(st.error().Message(), tc.refused_message);
    }
  }
}

TEST(RetentionHours, ApplyChangesOnlyTheRetentionTasks) {
  std::vector<crontab::Task> tasks = {TaskOf("CleanFace", minutes(1)),
                                      TaskOf("CleanVcode", minutes(10)),
                                      TaskOf("CleanMotorVehicle", minutes(1))};
  ResouceExpirtHour h;
  // The largest accepted value, whose product with kHourNanos still fits 64 bits.
  h.Face = kMaxHours;
  h.MotorVehicle = -3;
  // No task carries this setting, so it must change nothing in the list.
  h.Thing = 99;
  ApplyHours(tasks, h);
  EXPECT_EQ(tasks[0].func.expired.count(), kMaxHours * kHourNanos);
  EXPECT_EQ(tasks[1].func.expired, minutes(10));
  EXPECT_EQ(tasks[2].func.expired.count(), -3 * kHourNanos);
}

}  // namespace
}  // namespace morvane::system
