/*
 * Maps the console's hour settings onto the retention tasks through one table of task key, JSON
 * key and struct member. Lookup, range check and both conversions go through that table, so a
 * setting without a row is ignored everywhere. ApplyHours multiplies unchecked and relies on
 * CheckHoursRange having passed first.
 */
#include "internal/core/system/retention_hours.h"

#include <chrono>

namespace morvane::system {
namespace {

// The JSON key of each retention setting, for the refusal's message.
struct Retention {
  std::string_view task;
  std::string_view json_key;
  int64_t ResouceExpirtHour::*field;
};

// The order decides which setting a refusal names: with Face and MotorVehicle both too large, the
// message says "face".
constexpr Retention kRetentions[] = {
    {"CleanFace", "face", &ResouceExpirtHour::Face},
    {"CleanPerson", "person", &ResouceExpirtHour::Person},
    {"CleanMotorVehicle", "motor_vehicle", &ResouceExpirtHour::MotorVehicle},
    {"CleanNoneMotorVehicle", "none_motor_vehicle", &ResouceExpirtHour::NoneMotorVehicle},
};

const Retention* Find(std::string_view task) {
  for (const auto& r : kRetentions) {
    if (r.task == task) return &r;
  }
  return nullptr;
}

}  // namespace

// The result points into `hours` and is valid only as long as that object.
const int64_t* HoursOfTask(const ResouceExpirtHour& hours, std::string_view key) {
  const Retention* r = Find(key);
  return r == nullptr ? nullptr : &(hours.*(r->field));
}

int64_t* HoursOfTask(ResouceExpirtHour& hours, std::string_view key) {
  const Retention* r = Find(key);
  return r == nullptr ? nullptr : &(hours.*(r->field));
}

web::KitStatus CheckHoursRange(const ResouceExpirtHour& hours) {
  for (const auto& r : kRetentions) {
    const int64_t value = hours.*(r.field);
    // Comparing with both bounds avoids negating the value, which would overflow for INT64_MIN.
    if (value > kMaxHours || value < -kMaxHours) {
      return web::KitFailure(
          web::ErrBadRequest.Msg(fmt::format("{} 超出范围，最多 {} 小时", r.json_key, kMaxHours))
              .Withf("{} hours do not fit 64-bit nanoseconds", value));
    }
  }
  return {};
}

// Integer division truncates towards zero: 90 minutes read as 1 hour, -90 minutes as -1.
ResouceExpirtHour HoursFromTasks(const std::vector<crontab::Task>& tasks) {
  ResouceExpirtHour hours;
  for (const auto& task : tasks) {
    if (int64_t* field = HoursOfTask(hours, task.key)) {
      *field = task.func.expired.count() / kHourNanos;
    }
  }
  return hours;
}

void ApplyHours(std::vector<crontab::Task>& tasks, const ResouceExpirtHour& hours) {
  for (auto& task : tasks) {
    if (const int64_t* field = HoursOfTask(hours, task.key)) {
      task.func.expired = std::chrono::nanoseconds(*field * kHourNanos);
    }
  }
}

}  // namespace morvane::system
