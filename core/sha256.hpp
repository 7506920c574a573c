#pragma once
// SHA-256 of a byte text, written as 64 lowercase hexadecimal digits: how the program tells
// whether a file still holds the bytes it last saw, and names files after texts of any length.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace narvi {

class Sha256 {
 public:
  Sha256();
  // Bytes may arrive in pieces of any size.
  void update(std::string_view bytes);
  // The digest of everything given so far; the object is spent afterwards.
  std::string hex_digest();

 private:
  void compress(const unsigned char* block);

  std::array<std::uint32_t, 8> state_;
  std::array<unsigned char, 64> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t total_bytes_ = 0;
};

std::string sha256_hex(std::string_view bytes);

}  // namespace narvi
