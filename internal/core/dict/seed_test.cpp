// The built-in seed against its rules: the listed types with their entry counts, the six
// default types with exactly their tabled entries, and IDs built from code and value.
#include "internal/core/dict/seed.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace morvane::dict {
namespace {

// Code and number of entries of every type, in file order (the default ones marked).
const std::vector<std::pair<std::string, int>> kCounts = {
    {"AcneStain", 7},
    {"AppendageType", 10},
    {"Attitude", 9},
    {"AudioCodeFormatType", 4},
    {"AutoFoilColorType", 3},
    {"BagStyleType", 13},
    {"BehaviorType", 7},
    {"Boolean", 2},
    {"Calling", 2},
    {"CoatLengthType", 3},
    {"CoatStyleType", 19},
    {"ColorType", 14},
    {"ConfirmStatusType", 10},
    {"DataSourceType", 22},
    {"DenseDegreeType", 4},
    {"DentInfoType", 3},
    {"DetaineesIdentityType", 11},
    {"DispositionCategoryType", 4},
    {"DispositionRangeType", 9},
    {"EventType", 1},
    {"EyebrowStyle", 9},
    {"FieldConditionType", 4},
    {"FilmColor", 3},
    {"FrontThingType", 6},
    {"FunctionType", 7},
    {"GenderType", 4},
    {"GlassesStyleType", 10},
    {"HDirectionType", 9},
    {"HDirectionType、HorizontalShotType", 9},
    {"HabitualActionType", 19},
    {"HairStyleType", 12},
    {"HatStyleType", 9},
    {"HumidityType", 3},
    {"IDType", 4},
    {"IlluminationType", 3},
    {"IllustrationType", 5},
    {"ImageFormatType", 16},
    {"ImageType", 15},
    {"Imagetype", 16},
    {"IndustryCode", 35},
    {"InfoType", 3},
    {"InjuredDegreeType", 5},
    {"IsCriminalInvol ved", 3},
    {"IsDetainees", 3},
    {"IsDriver", 3},
    {"IsForeigner", 3},
    {"IsModified", 2},
    {"IsSuspectedTerr orist", 3},
    {"IsSuspiciousPer son", 3},
    {"IsVictim", 3},
    {"LipStyle", 10},
    {"MustacheStyle", 7},
    {"NetworkCode", 10},
    {"NoseStyle", 10},
    {"OtherFeature", 11},
    {"PantsLengthType", 2},
    {"PantsStyleType", 9},
    {"PersonStatusType", 4},
    {"PlateClassType", 28},
    {"PositionType", 19},
    {"PostureType", 11},
    {"PropertyType", 8},
    {"QualityGradeType", 5},
    {"RearThingType", 7},
    {"RoadTerraintype", 5},
    {"SafetyBelt", 2},
    {"ScarDimple", 3},
    {"SecretLevelType", 6},
    {"ShoesStyleType", 13},
    {"SubscribeDetailType", 16},
    {"Sunvisor", 2},
    {"ThingPropertyType", 5},
    {"TimeCorrectModeType", 2},
    {"TypeCode", 1},
    {"VehicleBrandType", 104},
    {"VehicleColorDepthType", 2},
    {"VerticalShotType", 3},
    {"VideoCodeFormatType", 8},
    {"VideoFormatType", 13},
    {"WrinklePouch", 12},
    {"enPassportType", 51},
    {"Test", 1},
};

// The entries of the default types as "value label", in sort order.
const std::map<std::string, std::vector<std::string>> kDefaults = {
    {"FunctionType",
     {"1 车辆卡口", "2 人员卡口", "3 微卡口", "4 特征摄像机", "5 普通监控", "6 高空瞭望摄像机",
      "99 其他"}},
    {"HDirectionType",
     {"1 西向东（东）", "2 东向西（西）", "3 北向南（南）", "4 南向北（北）",
      "5 西南到东北（东北）", "6 东北到西南（西南）", "7 西北到东南（东南）",
      "8 东南到西北（西北）", "9 其他"}},
    {"Imagetype",
     {"-1 没有图片", "01 车辆大图", "02 车牌彩色小图", "03 车牌二值化图", "04 驾驶员面部特征图",
      "05 副驾驶面部特征图", "06 车标", "07 违章合成图", "08 过车合成图", "09 车辆特写图",
      "10 人员图", "11 人脸图", "12 非机动车图", "13 物品图", "14 场景图", "100 一般图片"}},
    {"InfoType", {"0 其它", "1 自动采集", "2 人工采集"}},
    {"PositionType",
     {"1 省际检查站", "2 党政机关", "3 车站码头", "4 中心广场", "5 体育场馆", "6 商业中心",
      "7 宗教场所", "8 校园周边", "9 治安复杂区域", "10 交通干线", "11 医院周边", "12 金融机构周边",
      "13 危险物品场所周边", "14 博物馆展览馆", "15 重点水域、航道", "96 市际公安检查站",
      "97 涉外场所", "98 边境沿线", "99 旅游景区"}},
    {"SubscribeDetailType",
     {"1 案（事）件目录", "2 单个案（事）件内容", "3 采集设备目录", "4 采集设备状态",
      "5 采集系统目录", "6 采集系统状态", "7 视频卡口目录", "8 单个卡口记录", "9 车道目录",
      "10 单个车道记录", "11 自动采集的人员信息", "12 自动采集的人脸信息", "13 自动采集的车辆信息",
      "14 自动采集的非机动车辆信息", "15 自动采集的物品信息", "16 自动采集的文件信息"}},
};

// The entries whose ID is not code "_" value, with their value.
const std::map<std::string, std::string> kIrregularIDs = {
    {"Attitude_0", "1"},           {"Attitude_1", "2"},         {"Attitude_2", "3"},
    {"NetworkCode_行业专网", "2"}, {"VehicleBrandType_5", "4"},
};

// Rows are compared by position, so a type that moves within "dict_type.json" fails here just as a
// missing one does.
TEST(DictSeed, TypesAreTheListedOnes) {
  auto types = SeedTypes();
  ASSERT_TRUE(types) << types.error().text();
  // A fatal check, because the loop below indexes `types` by the positions of kCounts and would
  // read past the end of a shorter list.
  ASSERT_EQ(types->size(), kCounts.size());
  for (size_t i = 0; i < kCounts.size(); ++i) {
    const DictType& t = (*types)[i];
    EXPECT_EQ(t.Code, kCounts[i].first);
    EXPECT_EQ(t.ID, t.Code);
    EXPECT_FALSE(t.Name.empty()) << t.Code;
    // Checks the flag both ways: a type in kDefaults must carry it and any other must not. Codes
    // compare exactly, so "Imagetype" is a default type while "ImageType" is not.
    EXPECT_EQ(t.IsDefault, kDefaults.contains(t.Code)) << t.Code;
    EXPECT_TRUE(t.CreatedAt.IsZero()) << t.Code;
  }
  // The loop only asks that names are not empty; this pins the name of the last row, "Test".
  EXPECT_EQ(types->back().Name, "测试");
}

// One pass over the entries checks each row by itself and gathers the tallies that are compared as
// a whole after the loop.
TEST(DictSeed, EntriesFollowTheirTypes) {
  auto datas = SeedDatas();
  ASSERT_TRUE(datas) << datas.error().text();
  // The sum of the counts in kCounts. Being fatal, it also guarantees that the list has a last
  // element for the check at the end.
  ASSERT_EQ(datas->size(), 776u);
  std::map<std::string, int> per_code;
  std::map<std::string, std::vector<std::string>> defaults;
  std::set<std::string> ids;
  std::map<std::string, std::set<int64_t>> sorts;
  int default_count = 0;
  for (const DictData& d : *datas) {
    ++per_code[d.Code];
    // `second` is false when the ID was already in the set. Seeding is first-or-create by ID, so
    // the later of two rows with one ID would not get a row of its own.
    EXPECT_TRUE(ids.insert(d.ID).second) << d.ID;
    // A sort has to be unique only within its code; two types may both use 1.
    EXPECT_TRUE(sorts[d.Code].insert(d.Sort).second) << d.ID << ": a sort taken twice";
    EXPECT_TRUE(d.Enabled && d.Remark.empty() && d.Flag.empty()) << d.ID;
    EXPECT_FALSE(d.Label.empty() || d.Value.empty()) << d.ID;
    // The listed exceptions are held to their own value: "Attitude_0" must have the value "1",
    // where the rule would have asked for the ID "Attitude_1". Every other entry must follow the
    // rule.
    if (auto irregular = kIrregularIDs.find(d.ID); irregular != kIrregularIDs.end()) {
      EXPECT_EQ(d.Value, irregular->second) << d.ID;
    } else {
      EXPECT_EQ(d.ID, d.Code + "_" + d.Value);
    }
    EXPECT_EQ(d.IsDefault, kDefaults.contains(d.Code)) << d.ID;
    if (d.IsDefault) {
      ++default_count;
      // Collected in file order and later compared with lists in sort order, so the entries of a
      // default type must stand in the file by ascending sort.
      defaults[d.Code].push_back(d.Value + " " + d.Label);
      // For default entries the sort is the value read as a number: "01" gives 1 and "100" gives
      // 100. The exception is "-1", which takes 0 and so still comes before "01". A default value
      // that does not begin with a number would make stoll throw.
      EXPECT_EQ(d.Sort, d.Value == "-1" ? 0 : std::stoll(d.Value)) << d.ID;
    }
  }
  // The loop looks up only the IDs it meets, so an exception whose entry has left the seed would
  // go unnoticed without this.
  for (const auto& id : kIrregularIDs) EXPECT_TRUE(ids.contains(id.first)) << id.first;
  // 7 + 9 + 16 + 3 + 19 + 16, the sizes of the six lists in kDefaults.
  EXPECT_EQ(default_count, 70);
  EXPECT_EQ(defaults, kDefaults);
  // Comparing whole maps also catches an entry whose code belongs to no listed type. It comes
  // before the indexing below, since operator[] would add a missing "Test" with 0.
  EXPECT_EQ(per_code, (std::map<std::string, int>(kCounts.begin(), kCounts.end())));
  EXPECT_EQ(per_code["Test"], 1);
  EXPECT_EQ((*datas).back().Label, "1");
}

TEST(DictSeed, UnknownFileIsAbsent) {
  EXPECT_TRUE(SeedFile(kTypeSeedFile));
  // The name without its extension must not match: the lookup compares whole names, not
  // beginnings.
  EXPECT_FALSE(SeedFile("dict_type"));
}

}  // namespace
}  // namespace morvane::dict
