// Test fixture of the objects area: a Core without loops on a fixed clock, the
// in-memory object store, and a real image store in a fresh folder whose deletions can be made
// to fail per path.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "internal/core/gat1400/core.h"
#include "internal/core/gat1400/objects/testing/fake_object_store.h"
#include "pkg/json/json.h"
#include "pkg/testutil/process.h"

namespace morvane::gat1400::testing {

// The image store of the tests: a LocalWriter whose Delete fails for chosen paths (as root,
// file permissions cannot make it fail).
class FaultyFiler final : public Filer {
 public:
  explicit FaultyFiler(std::string folder) : writer_(std::move(folder), 1 << 20, nullptr, 0) {}
  void FailDelete(const std::string& path) {
    std::lock_guard lock(mu_);
    failing_.insert(path);
  }
  void Heal() {
    std::lock_guard lock(mu_);
    failing_.clear();
  }
  Status Delete(const std::string& path) override {
    {
      std::lock_guard lock(mu_);
      if (failing_.count(path) != 0) return Unexpected("remove " + path + ": busy");
    }
    return writer_.Delete(path);
  }
  using Filer::Write;
  Result<std::string> Write(std::string_view data, const std::string& name,
                            const MayReplace& may_replace, std::string_view writer) override {
    return writer_.Write(data, name, may_replace, writer);
  }
  bool Names(std::string_view text) const override { return writer_.Names(text); }
  // The running size figure of the folder.
  int64_t size() const { return writer_.size(); }

 private:
  LocalWriter writer_;
  std::mutex mu_;
  std::set<std::string> failing_;  // GUARDED_BY(mu_)
};

// 2026-12-16 08:30:00 local time: hour folder "2026121608".
inline std::chrono::system_clock::time_point FixedNow() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 16;
  t.tm_hour = 8;
  t.tm_min = 30;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

class ObjectCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    images_ = (std::filesystem::path(tmp_.path()) / "images").string();
    filer_ = std::make_shared<FaultyFiler>(images_);
    CoreOptions options;
    options.start_loops = false;
    options.clock = [] { return FixedNow(); };
    auto core = NewCore("34020000005030000001", store_, filer_, nullptr, {}, options);
    ASSERT_TRUE(core) << core.error().text();
    core_ = *core;
  }

  const Objects& objects() const { return core_->objects(); }

  // The record decoded from a JSON body, as the handlers bind it.
  template <class T>
  static T Body(std::string_view text) {
    T out;
    auto st = json::Decode(text, out);
    EXPECT_TRUE(st) << text;
    return out;
  }
  // Where an image written now under `name` ends up.
  std::string PathOf(const std::string& name) const {
    return (std::filesystem::path(images_) / "2026121608" / name).string();
  }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  testutil::TempDir tmp_;
  std::string images_;
  std::shared_ptr<FakeObjectStorer> store_ = std::make_shared<FakeObjectStorer>();
  std::shared_ptr<FaultyFiler> filer_;
  std::shared_ptr<Core> core_;
};

}  // namespace morvane::gat1400::testing
