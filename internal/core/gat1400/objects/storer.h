// The object store interface: the rows of uploaded objects, dispositions and alarms, and
// their counts.
//
// Every operation follows the conventions and the thread-safety contract of
// store_conventions.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/gat1400/records/query.h"
#include "internal/core/gat1400/rows.h"
#include "internal/core/gat1400/store_conventions.h"
#include "pkg/errors/error.h"
#include "pkg/meta/record.h"
#include "pkg/timeutil/time.h"

namespace morvane::gat1400 {

// One line of the statistics: "tag" ("face", "person", "motor_vehicle",
// "non_motor_vehicle"), "title" (人脸, 人员, 机动车, 非机动车) and the count.
struct StatisticsItem {
#define MORVANE_STATISTICS_ITEM_FIELDS(F, E) \
  F(std::string, Tag, .Key("tag"))           \
  F(std::string, Title, .Key("title"))       \
  F(int64_t, Count, .Key("count"))
  MORVANE_FIELDS(StatisticsItem, MORVANE_STATISTICS_ITEM_FIELDS)
#undef MORVANE_STATISTICS_ITEM_FIELDS
};

// The four items in the order face, person, motor vehicle, non-motor vehicle, and their sum.
struct Statistics {
  std::vector<StatisticsItem> items;
  int64_t total = 0;
};

class ObjectStorer : public StoreTypes {
 public:
  virtual ~ObjectStorer() = default;

  // Deletes the rows with `id` equal to `id`; no row is no error.
  virtual Status DelDispositionNotification(std::string_view id) = 0;
  virtual Status DelFace(std::string_view id) = 0;
  virtual Status DelMotorVehicle(std::string_view id) = 0;
  virtual Status DelNonMotorVehicle(std::string_view id) = 0;
  virtual Status DelPerson(std::string_view id) = 0;

  // Object queries: device_id = DeviceID, id = ID (motor vehicles also plate_no = PlateNo);
  // when StartAt and EndAt are both above 0, created_at between their local times, both
  // included. Newest first.
  virtual Result<int64_t> FindFaces(std::vector<Face>& rows, const FindFacesInput& in,
                                    const Filter& page) = 0;
  virtual Result<int64_t> FindPersons(std::vector<Person>& rows, const FindPersonsInput& in,
                                      const Filter& page) = 0;
  virtual Result<int64_t> FindMotorVehicles(std::vector<MotorVehicle>& rows,
                                            const FindMotorVehicleInput& in,
                                            const Filter& page) = 0;
  virtual Result<int64_t> FindNonMotorVehicles(std::vector<NonMotorVehicle>& rows,
                                               const FindNonMotorVehiclesInput& in,
                                               const Filter& page) = 0;

  // Every row created at or before `cutoff`, oldest first, without limit (the retention).
  virtual Result<std::vector<Face>> FindFacesByExpire(timeutil::Time cutoff) = 0;
  virtual Result<std::vector<Person>> FindPersonsByExpire(timeutil::Time cutoff) = 0;
  virtual Result<std::vector<MotorVehicle>> FindMotorVehiclesByExpire(timeutil::Time cutoff) = 0;
  virtual Result<std::vector<NonMotorVehicle>> FindNonMotorVehiclesByExpire(
      timeutil::Time cutoff) = 0;

  // Tollgates with status = Status, newest first.
  virtual Result<int64_t> FindTollgates(std::vector<Tollgate>& rows, const FindTollgateInput& in,
                                        const Filter& page) = 0;

  // The row with `id`; a missing row gives an empty row and no error.
  virtual Result<Face> GetFace(std::string_view id) = 0;
  virtual Result<Person> GetPerson(std::string_view id) = 0;
  virtual Result<MotorVehicle> GetMotorVehicle(std::string_view id) = 0;
  virtual Result<NonMotorVehicle> GetNonMotorVehicle(std::string_view id) = 0;

  // Counts faces, persons, motor and non-motor vehicles created between `start` and `end`
  // (both included), of `device_id` when it is not empty. The first failed count is returned.
  virtual Result<Statistics> GetStatistics(timeutil::Time start, timeutil::Time end,
                                           std::string_view device_id) = 0;
  virtual Status SaveDisposition(const Disposition& row) = 0;
  virtual Status SaveDispositionNotification(const DispositionNotification& row) = 0;
  virtual Status SaveFace(const Face& row) = 0;
  virtual Status SaveMotorVehicle(const MotorVehicle& row) = 0;
  virtual Status SaveNonMotorVehicle(const NonMotorVehicle& row) = 0;
  virtual Status SavePerson(const Person& row) = 0;
  virtual Status SaveScene(const Scene& row) = 0;
  virtual Status SaveThing(const Thing& row) = 0;
};

}  // namespace morvane::gat1400
