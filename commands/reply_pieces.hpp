#pragma once
// Long replies in pieces. A reply longer than kReplyPieceSize (a scan of a few hundred thousand
// files) reaches the page as "P<token>:<count>" instead of its text; the page's relay asks for
// each piece with "piece:<token>:<index>" and hands the pieces on in order, and the page's client
// reads them one after the other as one text. Each piece arrives as a message of its own, taken in
// between two frames, where a reply of tens of megabytes in one message held the page for a third
// of a second.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace narvi {

inline constexpr std::size_t kReplyPieceSize = 1u << 20;

// What the pieces waiting for the page may hold together: a page that cannot take in a reply of
// this size would not parse it either, and a reply that does not fit is refused with an error
// instead of pushing out one the page is fetching.
inline constexpr std::size_t kMaxKeptReplyBytes = std::size_t{512} << 20;

inline constexpr std::string_view kPieceRequestPrefix = "piece:";

// Cuts `text` into pieces of at most `size` bytes (at least 4), never inside a UTF-8 sequence, so
// that each piece is text on its own.
std::vector<std::string> cut_into_pieces(std::string_view text, std::size_t size = kReplyPieceSize);

struct PieceRequest {
  std::uint64_t token = 0;
  std::size_t index = 0;
  bool operator==(const PieceRequest&) const = default;
};

// The token and index of "piece:<token>:<index>", each plain decimal digits that fit (no sign,
// no space, nothing after); nothing for any other text.
std::optional<PieceRequest> parse_piece_request(std::string_view text);

// The long replies waiting for the page, by token. Replies are handed over on the thread that
// encoded them and their pieces taken on the window's: every member may be called from any
// thread.
class ReplyPieces {
 public:
  explicit ReplyPieces(std::size_t piece_size = kReplyPieceSize,
                       std::size_t max_bytes = kMaxKeptReplyBytes);

  // The page now shown; a call records it when it arrives.
  std::uint64_t page() const;
  // The page went away (its load was replaced, or its process ended): what it did not fetch is
  // dropped, and replies to its calls are no longer kept.
  void new_page();

  // What the relay receives for the encoded reply `text` to a call made on `page`: the text
  // itself when short; else "P<token>:<count>" with its pieces kept, or an error reply when they
  // do not fit beside those kept already, or when that page is gone.
  std::string hand_over(std::string text, std::uint64_t page);

  // The piece a request ("piece:<token>:<index>") asks for, taken out of the store: each piece is
  // given once, and a reply is let go with its last piece.
  Result<std::string> take(std::string_view request);

 private:
  struct Kept {
    std::vector<std::optional<std::string>> pieces;
    std::size_t left = 0;
  };

  const std::size_t piece_size_;
  const std::size_t max_bytes_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Kept> kept_;
  std::size_t kept_bytes_ = 0;
  std::uint64_t next_token_ = 1;
  std::uint64_t page_ = 0;
};

}  // namespace narvi
