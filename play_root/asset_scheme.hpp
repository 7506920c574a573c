#pragma once
// The `asset` URI scheme: files of registered play-roots, served to the page with byte ranges.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "play_root/asset_response.hpp"
#include "play_root/media_scope.hpp"

namespace narvi::play_root {

struct AssetSchemeOptions {
  // Benchmarks only: asset://localhost/.narvi-bench/memory/<bytes> is answered with that many
  // bytes handed out from memory, through the same worker, headers and finish path as a file, so
  // that the file path can be measured against WebKit's own ceiling for the scheme. Off unless
  // memory_baseline_allowed() said yes.
  bool memory_baseline = false;
};

// The gate of the memory baseline: only when WebDriver drives the app (`automation`) and the
// environment variable NARVI_BENCH_MEMORY_BASELINE (`switch_value`, null when unset) is "1".
bool memory_baseline_allowed(bool automation, const char* switch_value);

// What a request is answered with; the scheme computes this on a worker thread. Blocks on the
// file system.
AssetReply answer_asset_request(const AssetSchemeOptions& options, const MediaScope& scope,
                                const AssetRequest& request, const std::string& page_origin);

// Registers the scheme on `context`. Call on the main thread. `page_origin` (for example
// "narvi://localhost") is the origin allowed to read answers with fetch().
void install_asset_scheme(WebKitWebContext* context, std::shared_ptr<MediaScope> scope,
                          std::string page_origin, AssetSchemeOptions options = {});

}  // namespace narvi::play_root
