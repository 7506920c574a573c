/*
 * Checks join, parent and normalise as functions from text to text, each with a table of inputs
 * and expected outputs; the tests create no files.
 */
#include "core/path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace narvi::path {
namespace {

TEST(Path, JoinsByThePlatformsRulesWithoutNormalising) {
  const struct {
    std::string head, tail, out;
  } cases[] = {
      {"/show", "videos", "/show/videos"},    {"/show/", "videos", "/show/videos"},
      {"/show//", "a/../b", "/show//a/../b"}, {"", "videos", "videos"},
      {"/show", "/elsewhere", "/elsewhere"},  {"show", "", "show/"},
  };
  for (const auto& c : cases) EXPECT_EQ(join(c.head, c.tail), c.out) << c.head << " + " << c.tail;
}

TEST(Path, ParentIsTheFolderPartOrDot) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"/show/playlist.nvl", "/show"},
      {"/show/sub/", "/show"},
      {"/top", "/"},
      {"/", "/"},
      {"playlist.nvl", "."},
      {"a/b", "a"},
      {"a//b", "a/"},
      {"//x", "/"},
  };
  // A trailing slash is skipped before the last component is cut, so "/show/sub/" gives "/show",
  // but only one separator goes with it: "a//b" gives "a/".
  for (const auto& c : cases) EXPECT_EQ(parent(c.in), c.out) << c.in;
}

TEST(Path, NormaliseDropsEmptyAndDotComponentsButKeepsDotDot) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"/a//b/./c/", "/a/b/c"}, {"a/../b", "a/../b"}, {"", "."}, {"./.", "."}, {"//", "/"},
  };
  // ".." has to stay because "a" may be a symbolic link, and then "a/../b" is not "b".
  for (const auto& c : cases) EXPECT_EQ(normalise(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace narvi::path
