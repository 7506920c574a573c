/*
 * Decodes and encodes single UTF-8 characters and finds where a text stops being valid UTF-8. The
 * search skips ASCII itself and hands every other character to decode, which moves the caller's
 * pointer only on success, so after a failure the pointer still marks the start of the bad
 * sequence.
 */
#include "playlist/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace narvi::utf8 {

// Needs p < end, since the first byte is read before any length check.
char32_t decode(const char*& p, const char* end) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  const std::ptrdiff_t left = end - p;
  const unsigned char b0 = s[0];
  if (b0 < 0x80) {
    ++p;
    return b0;
  }
  auto cont = [&](int i) { return i < left && (s[i] & 0xC0) == 0x80; };
  // 0xC0 and 0xC1 could only spell values below 0x80 in two bytes, so they are no lead bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return invalid;
    p += 2;
    return char32_t(b0 & 0x1F) << 6 | (s[1] & 0x3F);
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return invalid;
    const char32_t c = char32_t(b0 & 0x0F) << 12 | char32_t(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
    // Refuses overlong forms (E0 80 80 would give 0) and UTF-16 surrogates.
    if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return invalid;
    p += 3;
    return c;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return invalid;
    const char32_t c = char32_t(b0 & 0x07) << 18 | char32_t(s[1] & 0x3F) << 12 |
                       char32_t(s[2] & 0x3F) << 6 | (s[3] & 0x3F);
    if (c < 0x10000 || c > 0x10FFFF) return invalid;
    p += 4;
    return c;
  }
  return invalid;
}

std::size_t first_invalid(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    // Playlists are mostly ASCII: skip eight plain bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p == end) break;
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    if (decode(p, end) == invalid) return static_cast<std::size_t>(p - text.data());
  }
  return std::string_view::npos;
}

// The value alone picks the length: 0x20AC is below 0x10000 and becomes E2 82 AC.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace narvi::utf8
