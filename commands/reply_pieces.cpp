#include "commands/reply_pieces.hpp"

#include <algorithm>
#include <charconv>

#include "commands/bridge.hpp"

namespace narvi {

namespace {

// Plain decimal digits that fit in `value`, ending at `end` or at the separator `stop`; returns
// where reading stopped, or null.
template <class T>
const char* read_number(const char* at, const char* end, T& value) {
  // from_chars takes no "+" but does take a "-" for signed types only; a digit first rules out
  // both whatever the type.
  if (at == end || *at < '0' || *at > '9') return nullptr;
  const auto [stop, error] = std::from_chars(at, end, value);
  return error == std::errc() ? stop : nullptr;
}

constexpr const char* kPageGone = "the page that asked for this is gone";

}  // namespace

std::vector<std::string> cut_into_pieces(std::string_view text, std::size_t size) {
  size = std::max<std::size_t>(size, 4);
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = std::min(text.size(), at + size);
    // Back to the first byte of a sequence: continuation bytes are 10xxxxxx.
    if (end < text.size()) {
      std::size_t lead = end;
      while (lead > at && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
      // A run of continuation bytes longer than a piece is not UTF-8: cut it where it falls.
      if (lead > at) end = lead;
    }
    pieces.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return pieces;
}

std::optional<PieceRequest> parse_piece_request(std::string_view text) {
  if (!text.starts_with(kPieceRequestPrefix)) return std::nullopt;
  const char* at = text.data() + kPieceRequestPrefix.size();
  const char* const end = text.data() + text.size();
  PieceRequest request;
  at = read_number(at, end, request.token);
  if (at == nullptr || at == end || *at != ':') return std::nullopt;
  at = read_number(at + 1, end, request.index);
  if (at != end) return std::nullopt;
  return request;
}

ReplyPieces::ReplyPieces(std::size_t piece_size, std::size_t max_bytes)
    : piece_size_(piece_size), max_bytes_(max_bytes) {}

std::uint64_t ReplyPieces::page() const {
  const std::lock_guard lock(mutex_);
  return page_;
}

void ReplyPieces::new_page() {
  const std::lock_guard lock(mutex_);
  ++page_;
  kept_.clear();
  kept_bytes_ = 0;
}

std::string ReplyPieces::hand_over(std::string text, std::uint64_t page) {
  if (text.size() <= piece_size_) return text;
  const std::size_t size = text.size();
  {
    const std::lock_guard lock(mutex_);
    if (page != page_) return encode_reply(error_reply(kPageGone));
    if (size > max_bytes_ - kept_bytes_)
      return encode_reply(
          error_reply("reply too large to hand to the page: " + std::to_string(size) + " bytes"));
    // Counted now, so that replies handed over meanwhile on other threads see the room taken.
    kept_bytes_ += size;
  }
  // Cut outside the lock: copying megabytes must not hold up the window's thread taking pieces.
  std::vector<std::string> cut = cut_into_pieces(text, piece_size_);
  text = std::string();
  const std::size_t count = cut.size();
  Kept kept;
  kept.left = count;
  kept.pieces.reserve(count);
  for (std::string& piece : cut) kept.pieces.emplace_back(std::move(piece));
  const std::lock_guard lock(mutex_);
  // A page that went meanwhile took the room counted for this reply with it.
  if (page != page_) return encode_reply(error_reply(kPageGone));
  const std::uint64_t token = next_token_++;
  kept_.emplace(token, std::move(kept));
  return "P" + std::to_string(token) + ":" + std::to_string(count);
}

Result<std::string> ReplyPieces::take(std::string_view request) {
  const std::optional<PieceRequest> asked = parse_piece_request(request);
  if (!asked) return fail("malformed request for a piece of a reply");
  const std::lock_guard lock(mutex_);
  const auto found = kept_.find(asked->token);
  if (found == kept_.end() || asked->index >= found->second.pieces.size())
    return fail("no such piece of a reply");
  Kept& kept = found->second;
  std::optional<std::string>& slot = kept.pieces[asked->index];
  if (!slot)
    return fail("piece " + std::to_string(asked->index) + " of reply " +
                std::to_string(asked->token) + " was taken already");
  std::string piece = std::move(*slot);
  slot.reset();
  kept_bytes_ -= piece.size();
  if (--kept.left == 0) kept_.erase(found);
  return piece;
}

}  // namespace narvi
