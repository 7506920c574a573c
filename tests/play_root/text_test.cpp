#include "play_root/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace narvi::play_root {
namespace {

TEST(FullLowercase, FollowsTheFullUnicodeMapping) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"ABC.MP4", "abc.mp4"},
      {"\xC3\x84", "\xC3\xA4"},                 // Ä
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},  // İ keeps its dot as a combining mark
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // ΣΑΣ → σας
      {"\xCE\xA3", "\xCF\x83"},                                  // a lone sigma is not word-final
      {"\xCE\x91\xCE\xA3.mp4", "\xCE\xB1\xCF\x83.mp4"},  // "." is case-ignorable, "m" is cased
      {"\xCE\x91\xCE\xA3 1", "\xCE\xB1\xCF\x82 1"},
      {"\xC7\x85", "\xC7\x86"},                                  // title-case ǅ
      {"\xE2\x92\xB6", "\xE2\x93\x90"},                          // circled Ⓐ
      {"\xE2\x85\xA0", "\xE2\x85\xB0"},                          // Roman numeral one
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},  // no case at all
      // Modifier letters are both cased and case-ignorable; like JavaScript, the final-sigma
      // rule skips them as case-ignorable.
      {"A\xCE\xA3\xCA\xB0", "a\xCF\x82\xCA\xB0"},  // AΣʰ → aςʰ
      {"\xCA\xB0\xCE\xA3", "\xCA\xB0\xCF\x83"},    // ʰΣ → ʰσ
  };
  for (const auto& c : cases) EXPECT_EQ(full_lowercase(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace narvi::play_root
