#pragma once
// How the media scheme answers, chosen when narvi-author is linked: the shipping app links
// asset_answer.cpp, which serves the play-root files and nothing else; a benchmark build links
// its own definition instead (bench/asset_page), so shipping code holds no benchmark code.
#include "play_root/gui/asset_scheme.hpp"

namespace narvi {

// `automation`: WebDriver drives this run (StartOptions::automation).
play_root::AssetAnswer choose_asset_answer(bool automation);

}  // namespace narvi
