/*
 * Checks how a record with a base, an embedded record and column options is flattened into one
 * column list, and that a column's accessors reach through the embed to the member itself.
 */
#include "pkg/orm/columns.h"

#include <gtest/gtest.h>

namespace morvane::orm {
namespace {

struct Place {
#define PLACE_FIELDS(F, E) \
  F(std::string, City)     \
  F(std::string, Street)
  MORVANE_FIELDS(Place, PLACE_FIELDS)
#undef PLACE_FIELDS
};

// Covers a renamed column, a partly excluded embed, a field without a column and an overridden SQL
// type.
struct Shop : ModelWithStrID {
  static constexpr std::string_view kTable = "shops";
#define SHOP_FIELDS(F, E)                      \
  F(std::string, Desc, .Column("description")) \
  E(Place, place, .Exclude("Street"))          \
  F(bool, IsOnline, .NoColumn())               \
  F(std::vector<std::string>, CascadeIDs, .SqlType("text[]"))
  MORVANE_FIELDS_BASE(Shop, ModelWithStrID, SHOP_FIELDS)
#undef SHOP_FIELDS
};

TEST(Columns, FlattenBaseAndEmbedsInDeclaredOrder) {
  const auto& cols = Columns<Shop>();
  std::vector<std::string> names;
  for (const auto& c : cols.list)
    names.push_back(c.name + ":" + std::string(c.SqlType(Dialect::kPostgres)));
  // Order matters as well as content, because the indexes checked below are positions in this
  // list.
  EXPECT_EQ(names,
            (std::vector<std::string>{"id:text", "created_at:timestamptz", "updated_at:timestamptz",
                                      "description:text", "city:text", "cascade_ids:text[]"}));
  EXPECT_EQ(cols.primary, 0);
  EXPECT_EQ(cols.updated_at, 2);
  // No column has the deletion name, so the index keeps its initial -1.
  EXPECT_EQ(cols.deleted_at, -1);

  Shop shop;
  shop.place.City = "Hangzhou";
  const auto* city = cols.Find("city");
  ASSERT_NE(city, nullptr);
  EXPECT_EQ(city->get(shop).s, "Hangzhou");
  ASSERT_TRUE(city->set(shop, ColumnValue::Text("Wuhan")));
  EXPECT_EQ(shop.place.City, "Wuhan");
}

}  // namespace
}  // namespace morvane::orm
