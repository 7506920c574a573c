#include "play_root/text.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace narvi::play_root {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at bytes[i], or 0 when the byte at i starts none; in that
// case *consumed tells how many bytes form the maximal invalid subpart to replace.
std::size_t valid_sequence(std::string_view bytes, std::size_t i, std::size_t* consumed) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = at(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no UTF-16 surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    *consumed = 1;
    return 0;
  }
  std::size_t k = 1;
  for (; k < length && i + k < bytes.size(); ++k) {
    const unsigned char c = at(i + k);
    const bool ok = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
    if (!ok) break;
  }
  if (k == length) return length;
  *consumed = k;
  return 0;
}

bool in_ranges(gunichar c, std::initializer_list<std::pair<gunichar, gunichar>> ranges) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [c](const auto& r) { return c >= r.first && c <= r.second; });
}

// Unicode's Cased property: letters with case, plus the Other_Lowercase and Other_Uppercase
// characters that carry no mapping of their own.
bool is_cased(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
      return true;
    default:
      break;
  }
  if (g_unichar_tolower(c) != c || g_unichar_toupper(c) != c) return true;
  return in_ranges(c, {{0x00AA, 0x00AA}, {0x00BA, 0x00BA}, {0x02B0, 0x02B8}, {0x02C0, 0x02C1},
                       {0x02E0, 0x02E4}, {0x0345, 0x0345}, {0x037A, 0x037A}, {0x10FC, 0x10FC},
                       {0x1D2C, 0x1D6A}, {0x1D78, 0x1D78}, {0x1D9B, 0x1DBF}, {0x2071, 0x2071},
                       {0x207F, 0x207F}, {0x2090, 0x209C}, {0x2170, 0x217F}, {0x24D0, 0x24E9},
                       {0x2C7C, 0x2C7D}, {0xA69C, 0xA69D}, {0xA770, 0xA770}, {0xA7F8, 0xA7F9},
                       {0xAB5C, 0xAB5F}, {0x2160, 0x216F}, {0x24B6, 0x24CF}, {0x1F130, 0x1F149},
                       {0x1F150, 0x1F169}, {0x1F170, 0x1F189}});
}

// Unicode's Case_Ignorable property: marks, format characters, modifiers and the word-internal
// punctuation of the word-break rules (apostrophes, full stops, colons, middle dots).
bool is_case_ignorable(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
      return true;
    default:
      break;
  }
  return in_ranges(c, {{0x0027, 0x0027}, {0x002E, 0x002E}, {0x003A, 0x003A}, {0x00B7, 0x00B7},
                       {0x0387, 0x0387}, {0x055F, 0x055F}, {0x05F4, 0x05F4}, {0x2018, 0x2019},
                       {0x2024, 0x2024}, {0x2027, 0x2027}, {0xFE13, 0xFE13}, {0xFE52, 0xFE52},
                       {0xFE55, 0xFE55}, {0xFF07, 0xFF07}, {0xFF0E, 0xFF0E}, {0xFF1A, 0xFF1A}});
}

// Whether a cased letter comes first when walking from `from` (exclusive) in direction `step`,
// skipping case-ignorable characters.
bool cased_beyond(const std::vector<gunichar>& chars, std::size_t from, int step) {
  for (std::ptrdiff_t k = static_cast<std::ptrdiff_t>(from) + step;
       k >= 0 && k < static_cast<std::ptrdiff_t>(chars.size()); k += step) {
    const gunichar c = chars[static_cast<std::size_t>(k)];
    if (is_cased(c)) return true;
    if (!is_case_ignorable(c)) return false;
  }
  return false;
}

void append_char(std::string& out, gunichar c) {
  char buffer[6];
  out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t consumed = 0;
    const std::size_t length = valid_sequence(bytes, i, &consumed);
    if (length > 0) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out.append(replacement);
      i += consumed;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t consumed = 0;
    const std::size_t length = valid_sequence(bytes, i, &consumed);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string full_lowercase(std::string_view text) {
  std::vector<gunichar> chars;
  chars.reserve(text.size());
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (p < end) {
    chars.push_back(g_utf8_get_char(p));
    p = g_utf8_next_char(p);
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const gunichar c = chars[i];
    if (c == 0x0130) {
      out.append("i\xCC\x87");
    } else if (c == 0x03A3) {
      const bool final_sigma = cased_beyond(chars, i, -1) && !cased_beyond(chars, i, +1);
      append_char(out, final_sigma ? 0x03C2 : 0x03C3);
    } else if (c >= 0x2160 && c <= 0x216F) {  // Roman numerals: letter numbers GLib leaves alone
      append_char(out, c + 0x10);
    } else if (c >= 0x24B6 && c <= 0x24CF) {  // circled letters: symbols GLib leaves alone
      append_char(out, c + 0x1A);
    } else {
      append_char(out, g_unichar_tolower(c));
    }
  }
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

}  // namespace narvi::play_root
