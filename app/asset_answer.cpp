/*
 * Answers with serve_asset in automated and ordinary runs alike.
 */
#include "app/asset_answer.hpp"

namespace narvi {

play_root::AssetAnswer choose_asset_answer(bool /*automation*/) { return play_root::serve_asset; }

}  // namespace narvi
