#include "play_root/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace narvi::play_root {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubsequenceOnce) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain.mp4", "plain.mp4"},
      {"d\xC3\xA4t\xC3\xA4", "d\xC3\xA4t\xC3\xA4"},
      {"bad\xFF.mp4", "bad" + fffd + ".mp4"},
      {"cut\xE2\x82", "cut" + fffd},                 // a truncated sequence is one subpart
      {"\xE2\x82\xE2\x82\xAC", fffd + "\xE2\x82\xAC"},  // then a whole euro sign
      {"\xC0\xAF", fffd + fffd},                     // overlong forms are two invalid bytes
      {"\xED\xA0\x80", fffd + fffd + fffd},          // a surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(FullLowercase, FollowsTheFullUnicodeMapping) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"ABC.MP4", "abc.mp4"},
      {"\xC3\x84", "\xC3\xA4"},                              // Ä
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},               // İ keeps its dot as a combining mark
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // ΣΑΣ → σας
      {"\xCE\xA3", "\xCF\x83"},                              // a lone sigma is not word-final
      {"\xCE\x91\xCE\xA3.mp4", "\xCE\xB1\xCF\x83.mp4"},      // "." is case-ignorable, "m" is cased
      {"\xCE\x91\xCE\xA3 1", "\xCE\xB1\xCF\x82 1"},
      {"\xC7\x85", "\xC7\x86"},                              // title-case ǅ
      {"\xE2\x92\xB6", "\xE2\x93\x90"},                      // circled Ⓐ
      {"\xE2\x85\xA0", "\xE2\x85\xB0"},                      // Roman numeral one
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},  // no case at all
  };
  for (const auto& c : cases) EXPECT_EQ(full_lowercase(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace narvi::play_root
