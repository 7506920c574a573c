/*
 * Checks the one-call sha256_hex against fixed digests, then takes it as the reference for the
 * incremental Sha256, fed the same bytes in pieces.
 */
#include "core/sha256.hpp"

#include <gtest/gtest.h>

#include <random>

namespace narvi {
namespace {

TEST(Sha256, MatchesPublishedAndBoundaryDigests) {
  // SHA-256 appends one 0x80 byte and an 8-byte length, so 55 bytes just fill a 64-byte block (55
  // + 1 + 8) and 56 need a second; 119 and 120 are the same edge one block later.
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Where the padding and the length fall into one block or spill into the next.
      {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
      {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
      {std::string(63, 'x'), "75220b47218278e656f2013bb8f0c455a25eaf01e86c64924e9d48d89776d6f2"},
      {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
      {std::string(119, 'x'), "000b48d4edf0fa7bee3c6236ecd2785baa5db4eeb8bb54341b029e0d9fa5fb0c"},
      {std::string(120, 'x'), "13f05a0b594787f5ecd315edc96141bd3243203d1b7d4f0836f37308b276ba98"},
  };
  for (const auto& [text, digest] : cases) EXPECT_EQ(sha256_hex(text), digest) << text.size();
}

TEST(Sha256, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string text(3000, '\0');
  for (char& c : text) c = static_cast<char>(random());
  const std::string whole = sha256_hex(text);
  for (std::size_t piece : {1, 3, 63, 64, 65, 1000}) {
    Sha256 hash;
    // substr cuts the last piece short where the size does not divide 3000: with 64, the last of
    // 47 pieces has 56 bytes.
    for (std::size_t at = 0; at < text.size(); at += piece)
      hash.update(std::string_view(text).substr(at, piece));
    EXPECT_EQ(hash.hex_digest(), whole) << piece;
  }
}

}  // namespace
}  // namespace narvi
