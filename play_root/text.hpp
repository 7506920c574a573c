#pragma once
// Text conversions shared by the scan, the pickers and the media scheme.
#include <string>
#include <string_view>

namespace narvi::play_root {

// Bytes as UTF-8 text: every maximal invalid subsequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Percent-decodes a URL path into bytes; a malformed escape is kept as it stands.
std::string percent_decode(std::string_view text);

// Full Unicode lower-case mapping, independent of the process locale: U+0130 becomes "i" with a
// combining dot and a capital sigma at the end of a word becomes the final form.
// The input must be valid UTF-8.
std::string full_lowercase(std::string_view text);

}  // namespace narvi::play_root
