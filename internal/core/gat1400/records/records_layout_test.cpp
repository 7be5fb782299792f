// The outward layout of every record, compared with the copies kept in testdata/layout: the
// JSON of a record with every field set and of an empty one (keys, their order, which are left
// out) and, for rows, their JSON keys and the tables they create on both databases (columns,
// types, defaults, indexes, in order). The copies change only where the wire or the schema is
// meant to change; after such a change, regenerate them with MORVANE_UPDATE_LAYOUT=1 and read
// the diff.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/core/gat1400/records/disposition.h"
#include "internal/core/gat1400/records/notification.h"
#include "internal/core/gat1400/records/status.h"
#include "internal/core/gat1400/records/subscribe.h"
#include "internal/core/gat1400/records/tollgate.h"
#include "internal/core/gat1400/records/video_slice.h"
#include "internal/core/gat1400/rows.h"
#include "pkg/json/any.h"
#include "pkg/json/json.h"
#include "pkg/orm/schema.h"
#include "pkg/timeutil/time.h"

namespace morvane::gat1400 {
namespace {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsShared : std::false_type {};
template <class T>
struct IsShared<std::shared_ptr<T>> : std::true_type {};

// Sets every field of a record, in declared order, to a value of its own: text is the member
// name and a running number, numbers are that number, lists hold one filled element. So the
// text written under each key shows which member it came from and where it stands.
class Filler {
 public:
  template <class T>
  void Fill(T& value, std::string_view name) {
    ++n_;
    if constexpr (std::is_same_v<T, std::string>) {
      value = std::string(name) + "-" + std::to_string(n_);
    } else if constexpr (std::is_same_v<T, bool>) {
      value = true;
    } else if constexpr (std::is_same_v<T, int64_t>) {
      value = n_;
    } else if constexpr (std::is_same_v<T, double>) {
      value = n_ + 0.5;
    } else if constexpr (std::is_same_v<T, json::Any>) {
      value = json::Any::Object({{std::string(name), json::Any::Number(n_)}});
    } else if constexpr (std::is_same_v<T, timeutil::Time>) {
      // Left at its zero value: times are written in local time, which depends on the machine.
    } else if constexpr (IsOptional<T>::value) {
      Fill(value.emplace(), name);
    } else if constexpr (IsVector<T>::value) {
      Fill(value.emplace_back(), name);
    } else if constexpr (IsShared<T>::value) {
      value = std::make_shared<typename T::element_type>();
      Fill(*value, name);
    } else if constexpr (meta::Described<T>) {
      FillRecord(value);
    } else {
      static_assert(sizeof(T) == 0, "a field type the filler does not know");
    }
  }

 private:
  template <class T>
  void FillRecord(T& record) {
    meta::ForEachEntry<T>([&](const auto& entry) {
      using Entry = std::decay_t<decltype(entry)>;
      if constexpr (meta::IsBase<Entry>::value) {
        FillRecord(entry.Get(record));
      } else if constexpr (meta::IsEmbed<Entry>::value) {
        FillRecord(entry.Get(record));
      } else {
        Fill(entry.Get(record), entry.name);
      }
    });
  }

  int64_t n_ = 0;
};

template <class T>
std::string JsonLayout() {
  T full;
  Filler().Fill(full, "");
  const std::string written = json::Encode(full);
  // Reading what was written fills the same members: written again, it is the same text.
  T read;
  const json::DecodeStatus st = json::Decode(written, read);
  EXPECT_TRUE(st) << (st ? "" : st.error().text);
  EXPECT_EQ(json::Encode(read), written);
  return "# JSON with every field set\n" + written + "\n# JSON of an empty record\n" +
         json::Encode(T{}) + "\n";
}

template <class Row>
std::string RowLayout() {
  std::string out = "# JSON keys\n";
  for (const auto& slot : json::internal::TableOf<Row>().slots()) {
    out += std::string(slot.key) + (slot.omit_empty ? " (omitted when empty)" : "") + "\n";
  }
  for (const orm::Dialect dialect : {orm::Dialect::kSqlite, orm::Dialect::kPostgres}) {
    const orm::TableSchema schema = orm::SchemaOf<Row>(dialect);
    out += "# " + std::string(orm::DialectName(dialect)) + "\n";
    out += orm::CreateTableSql(schema, dialect) + "\n";
    for (const std::string& index : orm::IndexSql(schema)) out += index + "\n";
  }
  return out;
}

std::filesystem::path LayoutFile(std::string_view name) {
  return std::filesystem::path(__FILE__).parent_path() / "testdata" / "layout" /
         (std::string(name) + ".txt");
}

void CompareWithCopy(std::string_view name, const std::string& layout) {
  const auto path = LayoutFile(name);
  const char* update = std::getenv("MORVANE_UPDATE_LAYOUT");
  if (update != nullptr && std::string_view(update) == "1") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << layout;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(layout, kept.str()) << name;
}

TEST(Gat1400Layout, JsonOfEveryRecordIsAsKept) {
  const struct {
    const char* name;
    std::string (*layout)();
  } cases[] = {
      {"FaceObject", &JsonLayout<FaceObject>},
      {"PersonObject", &JsonLayout<PersonObject>},
      {"MotorVehicleObject", &JsonLayout<MotorVehicleObject>},
      {"NonMotorVehicleObject", &JsonLayout<NonMotorVehicleObject>},
      {"ThingObject", &JsonLayout<ThingObject>},
      {"SceneObject", &JsonLayout<SceneObject>},
      {"VideoSliceObject", &JsonLayout<VideoSliceObject>},
      {"DispositionObject", &JsonLayout<DispositionObject>},
      {"DispositionNotificationObject", &JsonLayout<DispositionNotificationObject>},
      {"SubscribeObject", &JsonLayout<SubscribeObject>},
      {"SubscribeNotificationObject", &JsonLayout<SubscribeNotificationObject>},
      {"SubscribeNotificationObjectPack", &JsonLayout<SubscribeNotificationObjectPack>},
      {"TollgateObject", &JsonLayout<TollgateObject>},
      {"FaceList", &JsonLayout<FaceList>},
      {"PersonListInput", &JsonLayout<PersonListInput>},
      {"MotorVehiclesListInput", &JsonLayout<MotorVehiclesListInput>},
      {"NonMotorVehiclesList", &JsonLayout<NonMotorVehiclesList>},
      {"ThingListInput", &JsonLayout<ThingListInput>},
      {"SceneListInput", &JsonLayout<SceneListInput>},
      {"DispositionList", &JsonLayout<DispositionList>},
      {"DispositionNotificationListInput", &JsonLayout<DispositionNotificationListInput>},
      {"SubscribeList", &JsonLayout<SubscribeList>},
      {"SubscribeNotificationList", &JsonLayout<SubscribeNotificationList>},
      {"TollgatesListInput", &JsonLayout<TollgatesListInput>},
      {"ResponseStatusListOutput", &JsonLayout<ResponseStatusListOutput>},
  };
  for (const auto& c : cases) CompareWithCopy(c.name, c.layout());
}

TEST(Gat1400Layout, ColumnsOfEveryRowAreAsKept) {
  const struct {
    const char* name;
    std::string (*layout)();
  } cases[] = {
      {"row.Face", &RowLayout<Face>},
      {"row.Person", &RowLayout<Person>},
      {"row.MotorVehicle", &RowLayout<MotorVehicle>},
      {"row.NonMotorVehicle", &RowLayout<NonMotorVehicle>},
      {"row.Scene", &RowLayout<Scene>},
      {"row.Thing", &RowLayout<Thing>},
      {"row.VideoSlice", &RowLayout<VideoSlice>},
      {"row.Disposition", &RowLayout<Disposition>},
      {"row.DispositionNotification", &RowLayout<DispositionNotification>},
      {"row.Subscribe", &RowLayout<Subscribe>},
      {"row.SubscribeNotification", &RowLayout<SubscribeNotification>},
      {"row.NotificationRecord", &RowLayout<NotificationRecord>},
      {"row.SubPlatform", &RowLayout<SubPlatform>},
      {"row.Tollgate", &RowLayout<Tollgate>},
      {"row.Lane", &RowLayout<Lane>},
  };
  for (const auto& c : cases) CompareWithCopy(c.name, c.layout());
}

}  // namespace
}  // namespace morvane::gat1400
