/*
 * Checks the owner rule on plain row values, without a store. One test looks up the owner columns
 * of the listed kinds; the others run tables of cases through ClaimOf and MayDeleteSubscribe. Sub
 * and Disp give their rows a fixed ID because these functions compare owner columns only: finding
 * the stored row by its ID is the caller's part.
 */
#include "internal/core/gat1400/ownership.h"

#include <gtest/gtest.h>

#include <string>

namespace morvane::gat1400 {
namespace {

// Carries a list of row types as an empty value, so that ExpectColumnsExist can deduce them from
// its argument.
template <class... Rows>
struct RowList {};

// Every kind with an owner rule; a new entry belongs here too.
using OwnedRows = RowList<Subscribe, Disposition, Face, Person, MotorVehicle, NonMotorVehicle,
                          Scene, Thing, SubscribeNotification, DispositionNotification>;

// The fold over the comma operator calls the lambda once for each type in the list, so a failure
// names the table and column at fault.
template <class... Rows>
void ExpectColumnsExist(RowList<Rows...>) {
  (
      [] {
        for (std::string_view name : Ownership<Rows>::kColumns) {
          EXPECT_NE(orm::Columns<Rows>().Find(name), nullptr) << Rows::kTable << "." << name;
        }
      }(),
      ...);
}

// A misspelled owner column would make every stored ID look foreign to its own owner.
TEST(Ownership, EveryEntryNamesColumnsOfItsRow) { ExpectColumnsExist(OwnedRows{}); }

Subscribe Sub(bool is_up, std::string form_id) {
  Subscribe row;
  row.ID = "S1";
  row.IsUP = is_up;
  row.FormID = std::move(form_id);
  return row;
}

// IsUP keeps its default in both rows compared, so OwnerID and FormID alone decide these cases.
Disposition Disp(std::string owner, std::string form_id) {
  Disposition row;
  row.ID = "D1";
  row.OwnerID = std::move(owner);
  row.FormID = std::move(form_id);
  return row;
}

TEST(Ownership, AWriteTakesAFreeIDOrItsOwnAndNeverAnotherOwnersRow) {
  // The console's row differs from an upper platform's only by its empty form_id, and a row sent
  // down differs by is_up.
  const Subscribe upper = Sub(true, "UP1"), console = Sub(true, ""), down = Sub(false, "LOW1");
  const struct {
    const char* what;
    const Subscribe* stored;
    Subscribe writing;
    Claim want;
  } subscriptions[] = {
      {"a free ID", nullptr, upper, Claim::kFree},
      {"the platform's own", &upper, Sub(true, "UP1"), Claim::kOwn},
      {"another upper platform's", &upper, Sub(true, "UP2"), Claim::kOther},
      {"the console's over an upper platform's", &upper, console, Claim::kOther},
      {"an upper platform's over one sent down", &down, Sub(true, "LOW1"), Claim::kOther},
      {"sent down to another platform", &down, Sub(false, "LOW2"), Claim::kOther},
      {"sent down again to the same platform", &down, Sub(false, "LOW1"), Claim::kOwn},
  };
  for (const auto& c : subscriptions) EXPECT_EQ(ClaimOf(c.stored, c.writing), c.want) << c.what;

  const Disposition camera = Disp("CAM1", ""), sent = Disp("", "LOW1");
  const struct {
    const char* what;
    const Disposition* stored;
    Disposition writing;
    Claim want;
  } dispositions[] = {
      {"the console's over a camera's upload", &camera, Disp("", "LOW1"), Claim::kOther},
      {"a camera's over one sent down", &sent, Disp("CAM1", ""), Claim::kOther},
      {"sent down to another platform", &sent, Disp("", "LOW2"), Claim::kOther},
      {"sent again to the same platform", &sent, Disp("", "LOW1"), Claim::kOwn},
      {"the camera's own upload", &camera, Disp("CAM1", ""), Claim::kOwn},
  };
  for (const auto& c : dispositions) EXPECT_EQ(ClaimOf(c.stored, c.writing), c.want) << c.what;
}

// The last case has the same form_id on both sides but a different is_up: that makes another
// owner, and a deleter with a non-empty form_id is not the console, so both ways to a yes are
// closed.
TEST(Ownership, TheConsoleDeletesReceivedSubscriptionsButNoneSentDown) {
  const struct {
    Subscribe stored;
    Subscribe deleter;
    bool may;
  } cases[] = {
      {Sub(true, "UP1"), Sub(true, "UP1"), true},   {Sub(true, "UP1"), Sub(true, "UP2"), false},
      {Sub(true, ""), Sub(true, "UP1"), false},     {Sub(true, "UP1"), Sub(true, ""), true},
      {Sub(true, ""), Sub(true, ""), true},         {Sub(false, "LOW1"), Sub(true, ""), false},
      {Sub(false, "UP1"), Sub(true, "UP1"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MayDeleteSubscribe(c.stored, c.deleter), c.may)
        << c.stored.IsUP << "/" << c.stored.FormID << " by " << c.deleter.FormID;
  }
}

}  // namespace
}  // namespace morvane::gat1400
