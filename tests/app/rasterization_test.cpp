/*
 * Checks how the program detects a usable GPU and which drawing variables it sets when there is
 * none. A temporary folder stands in for the system's folder of graphics devices, with plain files
 * as nodes. The settings live in the process environment, which all tests here share, so each test
 * clears the variables it depends on and the values found at the start are put back.
 */
#include "app/rasterization.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

class RasterizationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    if (const char* value = std::getenv(narvi::kCpuDrawingVariable)) saved_ = value;
    // Each test starts with the variable unset, since a value from the developer's shell would
    // count as the caller's choice.
    unsetenv(narvi::kCpuDrawingVariable);
  }
  void TearDown() override {
    if (saved_)
      setenv(narvi::kCpuDrawingVariable, saved_->c_str(), 1);
    else
      unsetenv(narvi::kCpuDrawingVariable);
  }
  void touch(const std::string& name) { std::ofstream(dir_ / name).put('\0'); }
  // Keeps an unset variable apart from one set to an empty text.
  static std::optional<std::string> variable() {
    const char* value = std::getenv(narvi::kCpuDrawingVariable);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }

  narvi::test::TempDir temp_;
  fs::path dir_;
  std::optional<std::string> saved_;
};

TEST_F(RasterizationTest, OnlyARenderNodeCountsAsAGpu) {
  struct Case {
    std::vector<std::string> entries;
    bool gpu;
  };
  // Files stay in the folder from one case to the next, so the cases without a render node have to
  // come first.
  const std::vector<Case> cases = {
      {{}, false},
      {{"card0"}, false},
      {{"card0", "by-path"}, false},
      {{"card0", "renderD128"}, true},
      {{"renderD129"}, true},
  };
  for (const auto& c : cases) {
    fs::create_directory(dir_);
    for (const auto& name : c.entries) touch(name);
    EXPECT_EQ(narvi::has_render_node(dir_), c.gpu) << ::testing::PrintToString(c.entries);
  }
  EXPECT_FALSE(narvi::has_render_node(dir_ / "missing"));
}

TEST_F(RasterizationTest, ARenderNodeThisUserMayNotOpenIsNoGpu) {
  // Root passes the permission check whatever the file's mode, so the refusal cannot be produced.
  if (geteuid() == 0) GTEST_SKIP() << "root may open any node";
  touch("renderD128");
  fs::permissions(dir_ / "renderD128", fs::perms::none);
  EXPECT_FALSE(narvi::has_render_node(dir_));
  // The same file with access given back counts, which shows that the permission alone made the
  // difference.
  fs::permissions(dir_ / "renderD128", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(narvi::has_render_node(dir_));
}

TEST_F(RasterizationTest, AsksForCpuDrawingOnlyWithoutAGpuAndNeverOverridesTheCaller) {
  narvi::prefer_cpu_drawing_without_gpu(dir_);
  EXPECT_EQ(variable(), "1");

  // The call above has set the variable to "1"; left there, it would be taken for the caller's own
  // value.
  unsetenv(narvi::kCpuDrawingVariable);
  touch("renderD128");
  narvi::prefer_cpu_drawing_without_gpu(dir_);
  EXPECT_EQ(variable(), std::nullopt);

  fs::remove(dir_ / "renderD128");
  setenv(narvi::kCpuDrawingVariable, "0", 1);
  narvi::prefer_cpu_drawing_without_gpu(dir_);
  // There is no GPU any more, yet the "0" set beforehand stays: being set is what counts, not the
  // value.
  EXPECT_EQ(variable(), "0");
}

TEST_F(RasterizationTest, DrawsWithoutCompositionOnlyWithoutAGpuOrAutomationOrACallerChoice) {
  // The fixture restores only its own variable, so the compositing ones are saved and put back
  // here.
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : narvi::kCompositingVariables) {
    if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
    unsetenv(name);
  }
  EXPECT_TRUE(narvi::draw_without_composition(false, dir_));
  EXPECT_FALSE(narvi::draw_without_composition(true, dir_)) << "WebDriver screenshots need it";
  for (const char* name : narvi::kCompositingVariables) {
    // Either value is a choice of the caller, so "0" prevents drawing without composition just as
    // "1" does.
    for (const char* value : {"1", "0"}) {
      setenv(name, value, 1);
      EXPECT_FALSE(narvi::draw_without_composition(false, dir_)) << name << "=" << value;
    }
    unsetenv(name);
  }
  touch("renderD128");
  EXPECT_FALSE(narvi::draw_without_composition(false, dir_));
  for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
}

TEST_F(RasterizationTest, KeepsGlOutOnlyWhereNothingIsComposited) {
  std::vector<std::pair<std::string, std::string>> saved;
  // Remembers a variable's value, if it has one, and clears it, so that the checks start from a
  // known state.
  auto keep = [&](const char* name) {
    if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
    unsetenv(name);
  };
  for (const char* name : narvi::kCompositingVariables) keep(name);
  for (const auto& [name, value] : narvi::kNoGlVariables) keep(name);
  // Reads the variables in the order of kNoGlVariables, so the expected lists below follow that
  // order too.
  auto values = [] {
    std::vector<std::optional<std::string>> out;
    for (const auto& [name, value] : narvi::kNoGlVariables) {
      const char* set = std::getenv(name);
      out.push_back(set ? std::optional<std::string>(set) : std::nullopt);
    }
    return out;
  };
  auto unset = [] {
    for (const auto& [name, value] : narvi::kNoGlVariables) unsetenv(name);
  };
  // One empty optional for each variable, meaning that none of them is set.
  const std::vector<std::optional<std::string>> none(std::size(narvi::kNoGlVariables));

  narvi::skip_gl_without_composition(true, dir_);
  EXPECT_EQ(values(), none) << "composited under automation";

  narvi::skip_gl_without_composition(false, dir_);
  EXPECT_EQ(values(), (std::vector<std::optional<std::string>>{"disable", "1"}));

  // Clears what the last call set, so that the next result comes from the next call alone.
  unset();
  setenv("GDK_GL", "gles", 1);
  narvi::skip_gl_without_composition(false, dir_);
  // Each variable is decided by itself: the caller's "gles" stays, and the other one is still set.
  EXPECT_EQ(values(), (std::vector<std::optional<std::string>>{"gles", "1"})) << "the caller's own";

  unset();
  // The first compositing variable is enough to show that a caller's choice also keeps the GL
  // variables untouched.
  setenv(narvi::kCompositingVariables[0], "0", 1);
  narvi::skip_gl_without_composition(false, dir_);
  EXPECT_EQ(values(), none) << "composition left to WebKit";
  unsetenv(narvi::kCompositingVariables[0]);

  touch("renderD128");
  narvi::skip_gl_without_composition(false, dir_);
  EXPECT_EQ(values(), none) << "a GPU";

  unset();
  for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace
