/*
 * Checks the JSON line encoding, the handling of fixed attributes, the level threshold and the
 * sampling of repeated messages. The Logger tests read back what a Capture sink collected, while
 * the Sampler tests pass the time in by hand and so need no waiting. The threshold is
 * process-wide, so a test that changes it must set it back.
 */
#include "pkg/logger/logger.h"

#include <gtest/gtest.h>

#include <mutex>

#include "pkg/errors/error.h"
#include "pkg/logger/sampler.h"

namespace morvane::logger {
namespace {

// Collects the lines a logger writes.
struct Capture {
  std::mutex mu;
  std::vector<std::string> lines;
  // The lambda holds a pointer to this Capture, which must outlive every logger that uses the
  // sink.
  LineSink sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mu);
      lines.emplace_back(line);
    };
  }
};

TEST(EncodeLine, WritesKeysInOrderWithTypedValues) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900, tm.tm_mon = 11, tm.tm_mday = 16;
  // With -1, mktime works out daylight saving itself; the line shows local time, so the expected
  // text does not depend on the zone.
  tm.tm_hour = 13, tm.tm_min = 5, tm.tm_sec = 9, tm.tm_isdst = -1;
  const auto ts =
      std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(42);
  const Attr attrs[] = {
      {"path", "/VIID/Faces"},
      {"statuscode", 200},
      {"since", std::chrono::milliseconds(1500)},
      {"ok", true},
      {"err", Error("boom \"x\"")},
      {"none", nullptr},
      {"group", Group{{{"a", 1}, {"b", "c"}}}},
      {"raw", Json{"[1,2]"}},
  };
  const std::string line =
      EncodeLine(Level::kWarn, ts, "Bad", ",\"serviceID\":\"MRVN\"", attrs, std::size(attrs));
  EXPECT_EQ(line,
            "{\"level\":\"warn\",\"ts\":\"2026-12-16 13:05:09.042\",\"msg\":\"Bad\","
            "\"serviceID\":\"MRVN\",\"path\":\"/VIID/Faces\",\"statuscode\":200,\"since\":1.5,"
            "\"ok\":true,\"err\":\"boom \\\"x\\\"\",\"none\":null,\"group\":{\"a\":1,\"b\":\"c\"},"
            "\"raw\":[1,2]}");
}

TEST(Logger, FixedAttributesFollowMessageAndEmptyOnesAreLeftOut) {
  Capture capture;
  Logger base({capture.sink()}, {});
  base.With({{"serviceID", "MRVN"}}).Info("hello", {{"k", 1}});
  // With returned a new logger, so base must still write without serviceID.
  base.Info("plain");
  ASSERT_EQ(capture.lines.size(), 2u);
  EXPECT_NE(capture.lines[0].find("\"msg\":\"hello\",\"serviceID\":\"MRVN\",\"k\":1}\n"),
            std::string::npos);
  EXPECT_EQ(capture.lines[1].find("serviceID"), std::string::npos);
}

TEST(Logger, LevelThresholdFiltersEntries) {
  Capture capture;
  Logger log({capture.sink()}, {});
  SetLevel("WARN");
  log.Debug("d");
  log.Info("i");
  log.Warn("w");
  log.Error("e");
  SetLevel("verbose");  // unknown names mean info
  log.Debug("d2");
  log.Info("i2");
  SetLevel("");
  // "d" and "i" fall below warn and "d2" falls below info, which leaves "w", "e" and "i2".
  ASSERT_EQ(capture.lines.size(), 3u);
  EXPECT_NE(capture.lines[0].find("\"level\":\"warn\""), std::string::npos);
  EXPECT_NE(capture.lines[1].find("\"level\":\"error\""), std::string::npos);
  EXPECT_NE(capture.lines[2].find("\"msg\":\"i2\""), std::string::npos);
}

TEST(Sampler, WritesFirstFiveThenEveryFifthPerWindow) {
  const struct {
    int entries;
    int written;
  } cases[] = {{5, 5}, {7, 5}, {10, 6}, {14, 6}, {15, 7}, {26, 9}};
  // After the first five, entries 10, 15, 20 and 25 are written, so 26 entries give 5 + 4 = 9.
  for (const auto& c : cases) {
    Sampler sampler;
    int written = 0;
    for (int i = 0; i < c.entries; ++i) written += sampler.Allow(Level::kWarn, "same", 1000);
    EXPECT_EQ(written, c.written) << c.entries << " entries";
  }
}

TEST(Sampler, CountsPerLevelAndMessageAndResetsAfterOneSecond) {
  Sampler sampler;
  for (int i = 0; i < 7; ++i) sampler.Allow(Level::kWarn, "a", 0);
  EXPECT_TRUE(sampler.Allow(Level::kError, "a", 0));  // other level: own counter
  EXPECT_TRUE(sampler.Allow(Level::kWarn, "b", 0));   // other message: own counter
  // The window began at 0 and this is the eighth entry for "a", neither among the first five nor
  // the tenth.
  EXPECT_FALSE(sampler.Allow(Level::kWarn, "a", 999'999'999));
  EXPECT_TRUE(sampler.Allow(Level::kWarn, "a", 1'000'000'000));  // a new window
}

}  // namespace
}  // namespace morvane::logger
