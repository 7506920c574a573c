#include "core/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace narvi::utf8 {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Unicode's table of well-formed byte sequences, for a lead byte of 0x80 or above: the length of
// the sequence at s (left bytes available) when it is well formed, else 0 with *invalid set to the
// length of the maximal invalid subpart, which a lossy reading replaces as one.
std::size_t well_formed_length(const unsigned char* s, std::size_t left, std::size_t* invalid) {
  const unsigned char lead = s[0];
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no UTF-16 surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    *invalid = 1;
    return 0;
  }
  std::size_t k = 1;
  for (; k < length && k < left; ++k) {
    const unsigned char c = s[k];
    if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) break;
  }
  if (k == length) return length;
  *invalid = k;
  return 0;
}

}  // namespace

char32_t decode(const char*& p, const char* end) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  if (s[0] < 0x80) {
    ++p;
    return s[0];
  }
  std::size_t unused = 0;
  const std::size_t length = well_formed_length(s, static_cast<std::size_t>(end - p), &unused);
  char32_t c;
  switch (length) {
    case 2: c = char32_t(s[0] & 0x1F) << 6 | (s[1] & 0x3F); break;
    case 3: c = char32_t(s[0] & 0x0F) << 12 | char32_t(s[1] & 0x3F) << 6 | (s[2] & 0x3F); break;
    case 4:
      c = char32_t(s[0] & 0x07) << 18 | char32_t(s[1] & 0x3F) << 12 | char32_t(s[2] & 0x3F) << 6 |
          (s[3] & 0x3F);
      break;
    default: return invalid;
  }
  p += length;
  return c;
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

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (s[i] < 0x80) {
      out += bytes[i++];
      continue;
    }
    std::size_t invalid_length = 0;
    const std::size_t length = well_formed_length(s + i, bytes.size() - i, &invalid_length);
    if (length > 0) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out.append(replacement);
      i += invalid_length;
    }
  }
  return out;
}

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
