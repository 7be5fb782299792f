/*
 * Checks record descriptions and column names. Row derives from Head and embeds Inner, so one walk
 * over its entries meets a base, plain fields and a flattened record. Each entry becomes a short
 * text, so a single comparison checks order and options together.
 */
#include "pkg/meta/record.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvane::meta {
namespace {

struct Head {
#define HEAD_FIELDS(F, E) F(std::string, ID, .Key("id").PrimaryKey())
  // The field list must still be defined here, since the macro expands it once for the members and
  // once for their descriptions.
  MORVANE_FIELDS(Head, HEAD_FIELDS)
#undef HEAD_FIELDS
};

struct Inner {
#define INNER_FIELDS(F, E) \
  F(std::string, Name)     \
  F(int64_t, DeviceID)
  MORVANE_FIELDS(Inner, INNER_FIELDS)
#undef INNER_FIELDS
};

struct Row : Head {
  static constexpr RecordOptions kMorvaneRecord = RecordOptions{}.OmitEmpty();
#define ROW_FIELDS(F, E)                       \
  F(std::string, PlateNo, .Index("idx_plate")) \
  F(double, Speed, .Always())                  \
  E(Inner, inner, .Exclude("DeviceID"))
  MORVANE_FIELDS_BASE(Row, Head, ROW_FIELDS)
#undef ROW_FIELDS
};

TEST(RecordDescription, ListsBaseThenOwnEntriesWithOptions) {
  std::vector<std::string> seen;
  Row row;
  row.ID = "r1";
  row.PlateNo = "A1";
  ForEachEntry<Row>([&](const auto& e) {
    using E = std::decay_t<decltype(e)>;
    // The branches must be if constexpr: a BaseOf entry has neither name nor options, so the other
    // branches would not compile for it.
    if constexpr (IsBase<E>::value) {
      seen.push_back("base:" + e.Get(row).ID);
    } else if constexpr (IsEmbed<E>::value) {
      seen.push_back(std::string("embed:") + std::string(e.name) +
                     (e.options.Excludes("DeviceID") ? ":-DeviceID" : ""));
    } else {
      seen.push_back(std::string(e.json_key()) + (e.options.index.empty() ? "" : "@idx") +
                     (e.options.Has(kAlways) ? "!" : ""));
    }
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"base:r1", "PlateNo@idx", "Speed!",
                                            "embed:inner:-DeviceID"}));
  // The base, the two fields and the embedded record count one each; Inner's own fields and End
  // add nothing.
  EXPECT_EQ(EntryCount<Row>(), 4u);
  EXPECT_TRUE(Options<Row>().Has(kOmitEmpty));
  EXPECT_FALSE(Options<Inner>().Has(kOmitEmpty));
}

TEST(ColumnName, SnakeCasesWithInitialismsAsWords) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"DeviceID", "device_id"},
      {"IsUP", "is_up"},
      {"CreatedAt", "created_at"},
      {"ID", "id"},
      {"PlateNo", "plate_no"},
      {"APEID", "ape_id"},
      {"StorageUrl1", "storage_url1"},
      {"HTTPServer", "http_server"},
      {"max_count", "max_count"},
      {"SubscribeID", "subscribe_id"},
      {"Ext", "ext"},
      {"IPAddr", "ip_addr"},
  };
  // A digit opens no word, so StorageUrl1 keeps url1 together.
  for (const auto& c : cases) EXPECT_EQ(ColumnName(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace morvane::meta
