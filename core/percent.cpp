/*
 * Decodes in a single pass, so decoded output isn't scanned again: %2541 gives %41.
 */
#include "core/percent.hpp"

#include "core/hex.hpp"

namespace narvi {

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie within the text, so a trailing %4 is copied unchanged.
    const int high = i + 2 < text.size() ? hex_value(static_cast<unsigned char>(text[i + 1])) : -1;
    const int low = high >= 0 ? hex_value(static_cast<unsigned char>(text[i + 2])) : -1;
    if (text[i] == '%' && low >= 0) {
      bytes += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

}  // namespace narvi
