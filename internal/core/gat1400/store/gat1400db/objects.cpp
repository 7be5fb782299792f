// Faces, persons, motor and non-motor vehicles, scenes and things, and their statistics.
#include <array>

#include "internal/core/gat1400/store/gat1400db/gat1400db.h"
#include "internal/core/gat1400/store/gat1400db/row_ops.h"

namespace morvane::gat1400db {
namespace {

using internal::FromUnix;

// The filters the four object queries share: device, ID and a creation-time range that
// applies only when both ends are above 0.
template <orm::Tabler Row, class Input>
orm::Query<Row> ObjectQuery(orm::Executor& exec, const Input& in) {
  orm::Query<Row> q(exec);
  if (!in.DeviceID.empty()) q.Where(internal::kWhereDeviceID, in.DeviceID);
  if (!in.ID.empty()) q.Where(internal::kWhereID, in.ID);
  if (in.StartAt > 0 && in.EndAt > 0) {
    q.Where(internal::kWhereCreatedBetween, FromUnix(in.StartAt), FromUnix(in.EndAt));
  }
  q.OrderBy("created_at", orm::Order::kDesc);
  return q;
}

template <orm::Tabler Row, class Input>
Result<int64_t> FindObjects(orm::Executor& exec, std::vector<Row>& rows, const Input& in,
                            const page::Filter& page) {
  auto q = ObjectQuery<Row>(exec, in);
  return internal::GatPage(q, rows, page);
}

// Every row created at or before the cut-off, oldest first.
template <orm::Tabler Row>
Result<std::vector<Row>> FindExpired(orm::Executor& exec, timeutil::Time cutoff) {
  std::vector<Row> rows;
  auto st = orm::Query<Row>(exec)
                .Where(internal::kWhereCreatedUpTo, cutoff)
                .OrderBy("created_at", orm::Order::kAsc)
                .Find(rows);
  if (!st) return Unexpected(st.error());
  return rows;
}

template <orm::Tabler Row>
Result<int64_t> CountCreated(orm::Executor& exec, timeutil::Time start, timeutil::Time end,
                             std::string_view device_id) {
  orm::Query<Row> q(exec);
  q.Where(internal::kWhereCreatedBetween, start, end);
  if (!device_id.empty()) q.Where(internal::kWhereDeviceID, device_id);
  return q.Count();
}

}  // namespace

// Uploaded rows are committed in groups; each save returns once its own row is durable.
Status DB::SaveFace(const Face& row) { return internal::SaveGrouped(*uploads_, row); }
Status DB::SavePerson(const Person& row) { return internal::SaveGrouped(*uploads_, row); }
Status DB::SaveMotorVehicle(const MotorVehicle& row) {
  return internal::SaveGrouped(*uploads_, row);
}
Status DB::SaveNonMotorVehicle(const NonMotorVehicle& row) {
  return internal::SaveGrouped(*uploads_, row);
}
Status DB::SaveScene(const Scene& row) { return internal::SaveGrouped(*uploads_, row); }
Status DB::SaveThing(const Thing& row) { return internal::SaveGrouped(*uploads_, row); }

Result<Face> DB::GetFace(std::string_view id) { return internal::GetOrEmpty<Face>(*db_, id); }
Result<Person> DB::GetPerson(std::string_view id) { return internal::GetOrEmpty<Person>(*db_, id); }
Result<MotorVehicle> DB::GetMotorVehicle(std::string_view id) {
  return internal::GetOrEmpty<MotorVehicle>(*db_, id);
}
Result<NonMotorVehicle> DB::GetNonMotorVehicle(std::string_view id) {
  return internal::GetOrEmpty<NonMotorVehicle>(*db_, id);
}

Status DB::DelFace(std::string_view id) { return internal::DeleteByID<Face>(*db_, id); }
Status DB::DelPerson(std::string_view id) { return internal::DeleteByID<Person>(*db_, id); }
Status DB::DelMotorVehicle(std::string_view id) {
  return internal::DeleteByID<MotorVehicle>(*db_, id);
}
Status DB::DelNonMotorVehicle(std::string_view id) {
  return internal::DeleteByID<NonMotorVehicle>(*db_, id);
}

Result<int64_t> DB::FindFaces(std::vector<Face>& rows, const FindFacesInput& in,
                              const Filter& page) {
  return FindObjects(*db_, rows, in, page);
}
Result<int64_t> DB::FindPersons(std::vector<Person>& rows, const FindPersonsInput& in,
                                const Filter& page) {
  return FindObjects(*db_, rows, in, page);
}
Result<int64_t> DB::FindNonMotorVehicles(std::vector<NonMotorVehicle>& rows,
                                         const FindNonMotorVehiclesInput& in, const Filter& page) {
  return FindObjects(*db_, rows, in, page);
}
Result<int64_t> DB::FindMotorVehicles(std::vector<MotorVehicle>& rows,
                                      const FindMotorVehicleInput& in, const Filter& page) {
  auto q = ObjectQuery<MotorVehicle>(*db_, in);
  if (!in.PlateNo.empty()) q.Where("\"plate_no\" = ?", in.PlateNo);
  return internal::GatPage(q, rows, page);
}

Result<std::vector<Face>> DB::FindFacesByExpire(timeutil::Time cutoff) {
  return FindExpired<Face>(*db_, cutoff);
}
Result<std::vector<Person>> DB::FindPersonsByExpire(timeutil::Time cutoff) {
  return FindExpired<Person>(*db_, cutoff);
}
Result<std::vector<MotorVehicle>> DB::FindMotorVehiclesByExpire(timeutil::Time cutoff) {
  return FindExpired<MotorVehicle>(*db_, cutoff);
}
Result<std::vector<NonMotorVehicle>> DB::FindNonMotorVehiclesByExpire(timeutil::Time cutoff) {
  return FindExpired<NonMotorVehicle>(*db_, cutoff);
}

Result<Statistics> DB::GetStatistics(timeutil::Time start, timeutil::Time end,
                                     std::string_view device_id) {
  using Counter =
      Result<int64_t> (*)(orm::Executor&, timeutil::Time, timeutil::Time, std::string_view);
  struct Line {
    const char* tag;
    const char* title;
    Counter count;
  };
  static constexpr std::array<Line, 4> kLines = {{
      {"face", "人脸", &CountCreated<Face>},
      {"person", "人员", &CountCreated<Person>},
      {"motor_vehicle", "机动车", &CountCreated<MotorVehicle>},
      {"non_motor_vehicle", "非机动车", &CountCreated<NonMotorVehicle>},
  }};
  Statistics stats;
  for (const Line& line : kLines) {
    auto n = line.count(*db_, start, end, device_id);
    if (!n) return Unexpected(n.error());
    stats.items.push_back({line.tag, line.title, *n});
    stats.total += *n;
  }
  return stats;
}

}  // namespace morvane::gat1400db
