// The benchmarks' in-memory answer of the media scheme does not exist in the shipping app
// (serve_asset is what install_asset_scheme answers with): its URL is just a path that no
// play-root covers.
#include "play_root/gui/asset_scheme.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/play_root/fixture.hpp"
#include "tests/play_root/gui/read_stream.hpp"

namespace narvi::play_root {
namespace {

using testing::TempDir;

const std::string kOrigin = "narvi://localhost";

using testing::read_all;

// Both forms a page may build: the plain path and the percent-encoded absolute path.
const std::vector<std::string> kBenchPaths = {
    "/.narvi-bench/memory/100000",
    "/%2F.narvi-bench%2Fmemory%2F100000",
};

TEST(ShippingAssetScheme, BenchmarkUrlIsRefusedLikeAnyUnregisteredPath) {
  TempDir dir;
  MediaScope scope;
  ASSERT_TRUE(scope.add(dir / "show").ok());
  const AssetReply unregistered =
      serve_asset(scope, {"GET", "/srv/elsewhere/clip.mp4", std::nullopt}, kOrigin);
  ASSERT_EQ(unregistered.status, 403u);
  for (const std::string& path : kBenchPaths) {
    for (const char* method : {"GET", "HEAD"}) {
      SCOPED_TRACE(path + " " + method);
      const AssetReply reply = serve_asset(scope, {method, path, std::nullopt}, kOrigin);
      EXPECT_EQ(reply.status, 403u);
      EXPECT_EQ(reply.body_length, 0u);
      EXPECT_EQ(reply.headers, unregistered.headers);
      EXPECT_EQ(read_all(reply.body.get()), "");
    }
  }
}

TEST(ShippingAssetScheme, BenchmarkUrlIsRefusedEvenWithTheWholeFileSystemInScope) {
  MediaScope scope;
  ASSERT_TRUE(scope.add("/").ok());
  for (const std::string& path : kBenchPaths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(serve_asset(scope, {"GET", path, std::nullopt}, kOrigin).status, 403u);
  }
}

}  // namespace
}  // namespace narvi::play_root
