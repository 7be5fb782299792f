/*
 * Checks that the daily count asks the store for exactly the current local day, using a core with
 * a fixed clock and a fake store that records its calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/testing/fake_storer.h"
#include "pkg/timeutil/clock.h"

namespace morvane::gat1400 {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

TEST(DayCount, CountsTodayInLocalTime) {
  auto store = std::make_shared<testing::FakeStorer>();
  CoreOptions options;
  options.start_loops = false;
  options.clock = [] { return system_clock::time_point(seconds(1797415200)); };
  auto made = NewCore("34020000005030000001", store, nullptr, nullptr, {}, options);
  ASSERT_TRUE(made) << made.error().text();
  const Core& core = **made;
  store->SetCount("D1", 5);
  // A failed count would read as -1, which cannot be mistaken for a real count.
  ASSERT_EQ(core.objects().CountToday("D1").value_or(-1), 5);
  const auto calls = store->statistics_calls();
  ASSERT_EQ(calls.size(), 1u);
  // The expected day comes from the core's own clock, so the check does not depend on when the
  // test runs.
  const std::string day = timeutil::FormatDateTime(core.Now()).substr(0, 10);
  EXPECT_EQ(calls[0].start.Format(), day + " 00:00:00");
  EXPECT_EQ(calls[0].end.Format(), day + " 23:59:59");
  EXPECT_EQ(calls[0].device_id, "D1");
  // Nothing of today falls outside the range, nothing of yesterday or tomorrow inside it.
  EXPECT_LE(calls[0].start.time_point(), core.Now());
  EXPECT_GT(calls[0].end.time_point() + std::chrono::nanoseconds(1), core.Now());
  // The end is 23:59:59.999999999, so one second later lies in the next day, whose start must
  // follow without gap or overlap.
  const auto [next_start, next_end] = DayBounds(calls[0].end.time_point() + seconds(1));
  EXPECT_EQ(next_start.time_point(), calls[0].end.time_point() + std::chrono::nanoseconds(1));
}

}  // namespace
}  // namespace morvane::gat1400
