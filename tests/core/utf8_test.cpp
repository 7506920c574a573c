/*
 * Checks the UTF-8 helpers on valid, truncated, overlong, surrogate and out-of-range sequences,
 * written as raw bytes so that the tables do not depend on the source encoding.
 */
#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace narvi::utf8 {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubsequenceOnce) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain.mp4", "plain.mp4"},
      {"d\xC3\xA4t\xC3\xA4", "d\xC3\xA4t\xC3\xA4"},
      {"bad\xFF.mp4", "bad" + fffd + ".mp4"},
      {"cut\xE2\x82", "cut" + fffd},                    // a truncated sequence is one subpart
      {"\xE2\x82\xE2\x82\xAC", fffd + "\xE2\x82\xAC"},  // then a whole euro sign
      {"\xC0\xAF", fffd + fffd},                        // overlong forms are two invalid bytes
      {"\xED\xA0\x80", fffd + fffd + fffd},             // a surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy(c.in), c.out) << c.in;
    // A text is valid exactly when lossy leaves it unchanged, so one table serves both functions.
    EXPECT_EQ(is_valid(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf8Decode, TakesOneScalarValueOrNone) {
  const struct {
    std::string in;
    char32_t value;
    std::size_t length;
  } cases[] = {
      {"a", U'a', 1},
      {"\xC3\xA4x", 0xE4, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x8E\xAC", 0x1F3AC, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xE2\x82", invalid, 0},
      {"\xC0\xAF", invalid, 0},
      {"\xED\xA0\x80", invalid, 0},
      {"\xF4\x90\x80\x80", invalid, 0},
      {"\x80", invalid, 0},
  };
  for (const auto& c : cases) {
    const char* p = c.in.data();
    EXPECT_EQ(decode(p, c.in.data() + c.in.size()), c.value) << c.in;
    // decode moves p past the sequence it accepts and leaves it in place on failure, hence length
    // 0 beside each invalid.
    EXPECT_EQ(static_cast<std::size_t>(p - c.in.data()), c.length) << c.in;
  }
  // The bad byte follows 53 ASCII bytes, and 53 is no multiple of 4 or 8, so it lies inside a word
  // counted from the start.
  EXPECT_EQ(first_invalid("plain ascii text, long enough for the word-wise skip \xFF"), 53u);
}

}  // namespace
}  // namespace narvi::utf8
