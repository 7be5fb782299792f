// The retention settings in whole hours, as the console reads and writes them, and their
// mapping onto the four retention tasks of the task file.
//
// A retention task keeps its period as a signed 64-bit count of nanoseconds (`Func.Expired`);
// the console speaks hours. Hours outside what 64-bit nanoseconds can hold are refused before
// anything is written, because a wrapped product could turn a long retention into a short one.
//
// Plain value types and pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "crontab/task.h"
#include "pkg/meta/record.h"
#include "pkg/web/error.h"

namespace morvane::system {

// One hour in nanoseconds.
inline constexpr int64_t kHourNanos = 3'600'000'000'000;
// The largest number of hours whose nanosecond count fits a signed 64-bit integer (and its
// negative the smallest): about 2.5 million hours.
inline constexpr int64_t kMaxHours = INT64_MAX / kHourNanos;

// Video, picture, file and thing have no retention task: they are accepted, ignored and read
// back as 0.
struct ResouceExpirtHour {
#define MORVANE_SYSTEM_EXPIRT_HOUR_FIELDS(F, E)            \
  F(int64_t, NoneMotorVehicle, .Key("none_motor_vehicle")) \
  F(int64_t, MotorVehicle, .Key("motor_vehicle"))          \
  F(int64_t, Video, .Key("video"))                         \
  F(int64_t, Picture, .Key("picture"))                     \
  F(int64_t, File, .Key("file"))                           \
  F(int64_t, Person, .Key("person"))                       \
  F(int64_t, Face, .Key("face"))                           \
  F(int64_t, Thing, .Key("thing"))
  MORVANE_FIELDS(ResouceExpirtHour, MORVANE_SYSTEM_EXPIRT_HOUR_FIELDS)
#undef MORVANE_SYSTEM_EXPIRT_HOUR_FIELDS
};

// The setting of the retention task `key` ("CleanFace", "CleanPerson", "CleanMotorVehicle",
// "CleanNoneMotorVehicle"); nullptr for any other key.
const int64_t* HoursOfTask(const ResouceExpirtHour& hours, std::string_view key);
int64_t* HoursOfTask(ResouceExpirtHour& hours, std::string_view key);

// ErrBadRequest naming the first retention setting whose hours do not fit 64-bit nanoseconds;
// success when all four fit. The four ignored settings are not checked.
web::KitStatus CheckHoursRange(const ResouceExpirtHour& hours);

// The settings held by a task list: each retention task's period in whole hours, the
// remainder dropped; of several tasks with one key the last counts; a missing task reads 0.
ResouceExpirtHour HoursFromTasks(const std::vector<crontab::Task>& tasks);

// Sets the period of every retention task of `tasks` to its setting (hours x kHourNanos);
// every other task and field stays. REQUIRES: CheckHoursRange(hours) succeeded.
void ApplyHours(std::vector<crontab::Task>& tasks, const ResouceExpirtHour& hours);

}  // namespace morvane::system
