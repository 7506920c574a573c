// The benchmarks' in-memory answer of the media scheme, which benchmark builds put in front of
// the play-root files.
#include "bench/asset_page/memory_baseline.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/play_root/fixture.hpp"
#include "tests/play_root/gui/read_stream.hpp"

namespace narvi::bench {
namespace {

using play_root::AssetReply;
using play_root::MediaScope;
using play_root::testing::read_all;
using play_root::testing::TempDir;

// Handed to each call, and expected back in the Access-Control-Allow-Origin header.
const std::string kOrigin = "narvi://localhost";

// Both forms a page may build: the plain path and the percent-encoded absolute path.
const std::vector<std::string> kBenchPaths = {
    "/.narvi-bench/memory/100000",
    "/%2F.narvi-bench%2Fmemory%2F100000",
};

TEST(MemoryBaselineGate, OpenOnlyUnderAutomationWithTheSwitchSetToOne) {
  EXPECT_TRUE(memory_baseline_allowed(true, "1"));
  EXPECT_FALSE(memory_baseline_allowed(false, "1"));
  EXPECT_FALSE(memory_baseline_allowed(true, nullptr));
  EXPECT_FALSE(memory_baseline_allowed(false, nullptr));
  // The value must be exactly "1": no trimming, no other words for yes, and no match on the first
  // character alone, which "11" would pass.
  for (const char* other : {"", "0", "yes", "true", "1 ", " 1", "11"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(memory_baseline_allowed(true, other));
  }
}

TEST(MemoryBaseline, WithTheSwitchAnswersTheAskedLengthFromMemory) {
  // The scope is empty, so a 200 cannot come from a file; a path the baseline doesn't take ends in
  // 403.
  const MediaScope scope;
  for (const std::string& path : kBenchPaths) {
    SCOPED_TRACE(path);
    const AssetReply reply =
        answer_with_memory_baseline(scope, {"GET", path, std::nullopt}, kOrigin);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body_length, 100000u);
    ASSERT_NE(reply.header("Content-Length"), nullptr);
    EXPECT_EQ(*reply.header("Content-Length"), "100000");
    ASSERT_NE(reply.header("Access-Control-Allow-Origin"), nullptr);
    EXPECT_EQ(*reply.header("Access-Control-Allow-Origin"), kOrigin);
    const std::string body = read_all(reply.body.get());
    EXPECT_EQ(body.size(), 100000u);
    // Not one byte value over and over: the bytes are a buffer's contents.
    EXPECT_NE(body.find_first_not_of(body[0]), std::string::npos);
  }
  // HEAD succeeds like GET but must carry no body, so body_length is 0 and not the 100000 named in
  // the path.
  const AssetReply head =
      answer_with_memory_baseline(scope, {"HEAD", kBenchPaths[0], std::nullopt}, kOrigin);
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.body_length, 0u);
  EXPECT_EQ(read_all(head.body.get()), "");
  // Zero is a valid length and gives an empty 200, not the fallback used for malformed lengths.
  const AssetReply empty =
      answer_with_memory_baseline(scope, {"GET", "/.narvi-bench/memory/0", std::nullopt}, kOrigin);
  EXPECT_EQ(empty.status, 200u);
  EXPECT_EQ(read_all(empty.body.get()), "");
}

TEST(MemoryBaseline, LongerThanItsBufferRepeatsTheBuffer) {
  const MediaScope scope;
  // 3000000 bytes are 11 whole buffers of 262144 bytes plus 116416 more, so the body both wraps
  // many times and ends partway through a buffer.
  const AssetReply reply = answer_with_memory_baseline(
      scope, {"GET", "/.narvi-bench/memory/3000000", std::nullopt}, kOrigin);
  const std::string body = read_all(reply.body.get());
  // Must stop the test on failure, because substr throws when its start lies beyond the end of a
  // shorter body.
  ASSERT_EQ(body.size(), 3000000u);
  const std::size_t period = 256 * 1024;
  EXPECT_EQ(body.substr(0, 1000), body.substr(period, 1000));
  // Starts 17 bytes into the sixth repeat, at offset 1310737, so a slip that builds up over
  // several wraps shows as well.
  EXPECT_EQ(body.substr(5 * period + 17, 1000), body.substr(17, 1000));
}

TEST(MemoryBaseline, MalformedLengthsFallBackToTheScope) {
  const MediaScope scope;
  // The lengths fail by being empty, signed, followed by other characters or too big;
  // 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds. The last two paths
  // miss the prefix itself. All of them reach the empty scope, hence 403.
  for (const char* path :
       {"/.narvi-bench/memory/", "/.narvi-bench/memory/12x", "/.narvi-bench/memory/-5",
        "/.narvi-bench/memory/+5", "/.narvi-bench/memory/99999999999999999999",
        "/.narvi-bench/memory/9223372036854775808", "/.narvi-bench/memory/5/6",
        "/.narvi-bench/other/5", "/x/.narvi-bench/memory/5"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(answer_with_memory_baseline(scope, {"GET", path, std::nullopt}, kOrigin).status,
              403u);
  }
}

TEST(MemoryBaseline, WithTheSwitchPlayRootFilesAreServedAsBefore) {
  TempDir dir;
  const std::string file = dir.file("show/videos/a.mp4", "abcdef");
  MediaScope scope;
  ASSERT_TRUE(scope.add(dir / "show").ok());
  const AssetReply whole = answer_with_memory_baseline(scope, {"GET", file, std::nullopt}, kOrigin);
  EXPECT_EQ(whole.status, 200u);
  EXPECT_EQ(read_all(whole.body.get()), "abcdef");
  // Both ends of a byte range are inclusive and count from 0, so 2-3 of "abcdef" is "cd".
  const AssetReply range = answer_with_memory_baseline(scope, {"GET", file, "bytes=2-3"}, kOrigin);
  EXPECT_EQ(range.status, 206u);
  EXPECT_EQ(read_all(range.body.get()), "cd");
  // Lies beside the added folder, not in it, so the scope refuses it.
  EXPECT_EQ(
      answer_with_memory_baseline(scope, {"GET", dir / "other.mp4", std::nullopt}, kOrigin).status,
      403u);
}

}  // namespace
}  // namespace narvi::bench
