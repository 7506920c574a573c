#pragma once
// Benchmark builds only: the `asset` scheme with an in-memory answer in front of the play-root
// files. asset://localhost/.narvi-bench/memory/<bytes> is answered with that many bytes handed
// out from memory, through the same worker, headers and finish path as a file, so that the file
// path can be measured against WebKit's own ceiling for the scheme. The shipping app has none of
// this; narvi-author links it (through asset_answer.cpp here) only when built with NARVI_BENCH.

#include <string>

#include "play_root/gui/asset_scheme.hpp"

namespace narvi::bench {

// The gate: only when WebDriver drives the app (`automation`) and the environment variable
// NARVI_BENCH_MEMORY_BASELINE (`switch_value`, null when unset) is "1".
bool memory_baseline_allowed(bool automation, const char* switch_value);

// The memory answer for its own URL; every other request is served as the shipping scheme does.
play_root::AssetReply answer_with_memory_baseline(const play_root::MediaScope& scope,
                                                  const play_root::AssetRequest& request,
                                                  const std::string& page_origin);

// Makes the bytes handed out before the first request, so that no measured read pays for it.
void prepare_memory_baseline();

}  // namespace narvi::bench
