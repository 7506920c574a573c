#pragma once
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
#include <cstddef>
#include <string>
#include <string_view>

namespace narvi::utf8 {

inline constexpr char32_t invalid = 0xFFFFFFFF;

// Decodes the scalar value that starts at p (p < end). On success p moves past it; on failure
// p stays put and `invalid` comes back.
char32_t decode(const char*& p, const char* end);

// Offset of the first byte that does not start a valid sequence, or npos when all is valid.
std::size_t first_invalid(std::string_view text);

inline bool is_valid(std::string_view bytes) {
  return first_invalid(bytes) == std::string_view::npos;
}

// Bytes as UTF-8 text: every maximal invalid subsequence becomes one U+FFFD.
std::string lossy(std::string_view bytes);

void append(std::string& out, char32_t c);

}  // namespace narvi::utf8
