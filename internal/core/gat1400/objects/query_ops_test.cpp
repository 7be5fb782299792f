/*
 * Runs object and tollgate queries against the fixture's in-memory store, first with rows saved,
 * then with its finds made to fail. The first test checks that counts, order and nested image data
 * come through the conversion from rows to list objects. The second compares error texts, where
 * one kind differs from the rest.
 */
#include <gtest/gtest.h>

#include <string>

#include "internal/core/gat1400/objects/testing/object_fixture.h"

namespace morvane::gat1400 {
namespace {

using QueryOpsTest = testing::ObjectCoreTest;

TEST_F(QueryOpsTest, AnswersTheStoredObjectsInTheStoresOrder) {
  EXPECT_EQ(objects().Find(FindFacesInput{}, {})->TotalNum, 0);
  EXPECT_TRUE(objects().Find(FindFacesInput{}, {})->FaceObject.empty());

  // The store answers the newest save first, so saving F1 and then F2 puts F2 at index 0 below.
  for (const char* id : {"F1", "F2"}) {
    Face row;
    row.ID = id;
    row.Ext.FaceID = id;
    SubImageInfo image;
    image.Data = image.StoragePath = std::string("images/") + id + ".jpg";
    row.Ext.SubImageList.SubImageInfoObject.push_back(image);
    ASSERT_TRUE(store_->Rows<kinds::Faces>().Save(row));
  }
  auto found = objects().Find(FindFacesInput{}, {});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->TotalNum, 2);
  ASSERT_EQ(found->FaceObject.size(), 2u);
  EXPECT_EQ(found->FaceObject[0]->FaceID, "F2");
  // The nested image list must survive the move out of the row.
  EXPECT_EQ(found->FaceObject[0]->SubImageList.SubImageInfoObject[0].StoragePath, "images/F2.jpg");

  Tollgate gate;
  gate.ID = "T1";
  gate.Ext.TollgateID = "T1";
  store_->AddTollgate(gate);
  auto gates = objects().FindTollgates({}, {});
  ASSERT_TRUE(gates);
  EXPECT_EQ(gates->TotalNum, 1);
  EXPECT_EQ(gates->TollgateObject.at(0).TollgateID, "T1");
}

TEST_F(QueryOpsTest, StoreErrorsPassUnchangedExceptForNonMotorVehicles) {
  // One switch fails the finds of the analysed kinds and of tollgates alike, and it stays on for
  // every case below.
  store_->FailFind();
  struct Case {
    const char* name;
    std::string err;
    std::string want;
  };
  const Case cases[] = {
      {"faces", objects().Find(FindFacesInput{}, {}).error().text(), "select failed"},
      {"persons", objects().Find(FindPersonsInput{}, {}).error().text(), "select failed"},
      {"motor vehicles", objects().Find(FindMotorVehicleInput{}, {}).error().text(),
       "select failed"},
      {"tollgates", objects().FindTollgates({}, {}).error().text(), "select tollgates failed"},
      {"non-motor vehicles", objects().Find(FindNonMotorVehiclesInput{}, {}).error().text(),
       "数据发生错误;err[select failed] := c.storer.FindNonMotorVehicles(&list, in)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.err, c.want) << c.name;
}

}  // namespace
}  // namespace morvane::gat1400
