#pragma once
// The sort key of media file names.
#include <string>
#include <string_view>

namespace narvi::play_root {

// Full Unicode lower-case mapping (ICU's, as JavaScript's toLowerCase), independent of the process
// locale: U+0130 becomes "i" with a combining dot and a capital sigma at the end of a word becomes
// the final form. The input must be valid UTF-8.
std::string full_lowercase(std::string_view text);

}  // namespace narvi::play_root
