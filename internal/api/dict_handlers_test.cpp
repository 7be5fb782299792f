// The grouped listing of every dictionary entry, as the console receives it.
#include "internal/api/dict_handlers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace morvane::api {
namespace {

dict::DictData Entry(std::string code, std::string id, int64_t sort) {
  dict::DictData d;
  d.ID = std::move(id);
  d.Code = std::move(code);
  d.Label = d.ID;
  d.Sort = sort;
  return d;
}

TEST(DictGrouping, GroupsByCodeAndSortAndKeepsTheLastOfASort) {
  const std::string text = GroupedDictDatas(
      {Entry("B", "B_10", 10), Entry("A", "A_x", 0), Entry("B", "B_2", 2), Entry("A", "A_y", 0)},
      7);
  auto body = nlohmann::json::parse(text);
  EXPECT_EQ(body["total"], 7);
  EXPECT_EQ(body["datas"]["A"].size(), 1u);
  EXPECT_EQ(body["datas"]["A"]["0"]["id"], "A_y");  // read last
  EXPECT_EQ(body["datas"]["B"]["2"]["id"], "B_2");
  EXPECT_EQ(body["datas"]["B"]["10"]["label"], "B_10");
  EXPECT_EQ(body["datas"]["B"]["10"]["is_default"], false);
  EXPECT_EQ(text.find("\"datas\":{\"A\""), 1u);  // codes in byte order
  EXPECT_EQ(GroupedDictDatas({}, 0), R"({"datas":{},"total":0})");
}

}  // namespace
}  // namespace morvane::api
