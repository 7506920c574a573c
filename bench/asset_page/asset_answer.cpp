// The benchmark build's definition of choose_asset_answer: the in-memory baseline in front of
// the play-root files, when a WebDriver run asks for it.
#include "app/asset_answer.hpp"

#include <cstdlib>

#include "bench/asset_page/memory_baseline.hpp"

namespace narvi {

play_root::AssetAnswer choose_asset_answer(bool automation) {
  if (!bench::memory_baseline_allowed(automation, std::getenv("NARVI_BENCH_MEMORY_BASELINE")))
    return play_root::serve_asset;
  bench::prepare_memory_baseline();
  return bench::answer_with_memory_baseline;
}

}  // namespace narvi
