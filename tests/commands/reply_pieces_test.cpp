/*
 * Checks how a long reply is cut into pieces, kept in a store and fetched piece by piece. A text
 * that fits in one piece comes back from hand_over unchanged; a longer one is answered with P, a
 * token and a piece count, and take then serves requests of the form piece:token:index. A reply
 * leaves the store when its last piece is taken or when a new page begins. The store refuses what
 * does not fit beside the bytes it still holds, and long replies that belong to an earlier page.
 */
#include "commands/reply_pieces.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace narvi {
namespace {

TEST(ReplyPieces, LongRepliesAreCutBetweenCharactersIntoPiecesThatJoinUpAgain) {
  // "é" takes 2 bytes, "€" 3, "😀" 4: every size below cuts into some character.
  const std::string text = "ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\xF0\x9F\x98\x80\xE2\x82\xAC";
  // The longest UTF-8 character takes 4 bytes, so 4 is the smallest size that can hold any
  // character. The text is 19 bytes long, so the last two sizes, 19 and 20, hold it whole.
  for (std::size_t size = 4; size <= text.size() + 1; ++size) {
    SCOPED_TRACE(size);
    const std::vector<std::string> pieces = cut_into_pieces(text, size);
    std::string joined;
    // Bytes inside a UTF-8 character have 10 as their top bits, so masking with 0xC0 gives 0x80;
    // no piece may begin with such a byte.
    for (const std::string& piece : pieces) {
      EXPECT_FALSE(piece.empty());
      EXPECT_LE(piece.size(), size);
      // Each piece starts at the first byte of a character.
      EXPECT_NE(static_cast<unsigned char>(piece.front()) & 0xC0, 0x80);
      joined += piece;
    }
    EXPECT_EQ(joined, text);
  }
  // An empty text gives no pieces, not one empty piece.
  EXPECT_TRUE(cut_into_pieces("").empty());
  // Bytes that are not UTF-8 are cut where they fall rather than never.
  const std::string stray(10, '\x80');
  const std::vector<std::string> pieces = cut_into_pieces(stray, 4);
  // Ten bytes cut at 4 give 4, 4 and 2. No byte here starts a character, so a cutter that only
  // stepped back to look for one would never advance.
  EXPECT_EQ(pieces.size(), 3u);
}

// Leading zeros are accepted, so 007 reads as 7. The largest 64-bit number, 18446744073709551615,
// is read, and one more is refused instead of wrapping round to 0.
TEST(ReplyPieces, RequestsAreReadOnlyAsPlainNumbersThatFit) {
  const std::pair<const char*, std::optional<PieceRequest>> cases[] = {
      {"piece:1:0", PieceRequest{1, 0}},
      {"piece:007:12", PieceRequest{7, 12}},
      {"piece:18446744073709551615:0", PieceRequest{18446744073709551615u, 0}},
      {"piece:18446744073709551616:0", std::nullopt},
      {"piece:1:99999999999999999999", std::nullopt},
      {"piece:+1:0", std::nullopt},
      {"piece:-1:0", std::nullopt},
      {"piece:1:-0", std::nullopt},
      {"piece: 1:0", std::nullopt},
      {"piece:1:0 ", std::nullopt},
      {"piece:1:0:0", std::nullopt},
      {"piece:0x1:0", std::nullopt},
      {"piece:1e3:0", std::nullopt},
      {"piece:1", std::nullopt},
      {"piece:1:", std::nullopt},
      {"piece::0", std::nullopt},
      {"piece:", std::nullopt},
      {"Piece:1:0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_piece_request(text), expected) << text;
}

// One step of a page's dealings with the store: the reply to a call handed over (made on the page
// now shown, or on the one before it), a piece asked for, or the page going away.
struct Step {
  // The kind decides which page number goes with the text: `reply` uses the store's present one,
  // `late_reply` the one noted before the last page change.
  enum Kind { reply, late_reply, take, page_goes } kind;
  std::string text;
  // What the relay receives; "error: …" for a fetch that fails with a text holding "…".
  std::string expected;
};

// These helpers let the cases below read as a script; each sets the kind of the same name.
Step reply(std::string text, std::string expected) {
  return {Step::reply, std::move(text), std::move(expected)};
}
Step late_reply(std::string text, std::string expected) {
  return {Step::late_reply, std::move(text), std::move(expected)};
}
Step take(std::string request, std::string expected) {
  return {Step::take, std::move(request), std::move(expected)};
}
Step page_goes() { return {Step::page_goes, "", ""}; }

TEST(ReplyPieces, TakeSequences) {
  // Pieces of 4 bytes; 24 bytes kept at most.
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // R"abcdef" is 9 bytes and is cut into 4, 4 and 1, hence P1:3. In the case of five replies, 5 *
  // 5 = 25 bytes would not fit in 24, but 4 were already taken, leaving 1 + 20 = 21. In the next
  // case 17 + 10 = 27 is refused, and after two pieces are taken 9 + 10 = 19 fits. That reply gets
  // token 2, so a refusal uses up no token.
  const std::vector<Case> cases = {
      {"a reply of one piece's size goes as it is",
       {reply("R1", "R1"), reply("Rabc", "Rabc"), take("piece:1:0", "error: no such piece")}},
      {"pieces in order, then the reply is let go",
       {reply("R\"abcdef\"", "P1:3"), take("piece:1:0", "R\"ab"), take("piece:1:1", "cdef"),
        take("piece:1:2", "\""), take("piece:1:0", "error: no such piece")}},
      {"pieces in any order",
       {reply("R\"abcdef\"", "P1:3"), take("piece:1:2", "\""), take("piece:1:0", "R\"ab"),
        take("piece:1:1", "cdef"), take("piece:1:2", "error: no such piece")}},
      {"a piece asked for twice is an error, and the others still come",
       {reply("R\"abcdef\"", "P1:3"), take("piece:1:1", "cdef"),
        take("piece:1:1", "error: piece 1 of reply 1 was taken already"),
        take("piece:1:0", "R\"ab"), take("piece:1:2", "\"")}},
      {"no piece past the last, nor of a reply never handed over",
       {reply("R\"abcdef\"", "P1:3"), take("piece:1:3", "error: no such piece"),
        take("piece:2:0", "error: no such piece"), take("piece:1:0", "R\"ab")}},
      {"a malformed request takes nothing",
       {reply("R\"abcdef\"", "P1:3"), take("piece:+1:0", "error: malformed request"),
        take("piece:1:0", "R\"ab")}},
      {"a fifth long reply leaves the one being fetched whole",
       {reply("R\"ab\"", "P1:2"), take("piece:1:0", "R\"ab"), reply("R\"cd\"", "P2:2"),
        reply("R\"ef\"", "P3:2"), reply("R\"gh\"", "P4:2"), reply("R\"ij\"", "P5:2"),
        take("piece:1:1", "\""), take("piece:5:0", "R\"ij"), take("piece:2:1", "\"")}},
      {"a reply that does not fit beside those kept is refused until pieces are taken",
       {reply("R\"abcdefghijklmn\"", "P1:5"),
        reply("R\"opqrstu\"", "E\"reply too large to hand to the page: 10 bytes\""),
        take("piece:1:0", "R\"ab"), take("piece:1:1", "cdef"), reply("R\"opqrstu\"", "P2:3"),
        take("piece:2:2", "u\"")}},
      {"a reply longer than the whole store is refused",
       {reply(std::string(25, 'R'), "E\"reply too large to hand to the page: 25 bytes\""),
        reply(std::string(24, 'R'), "P1:6")}},
      {"a page that goes leaves nothing behind, and its late replies are not kept",
       {reply("R\"abcdef\"", "P1:3"), take("piece:1:0", "R\"ab"), page_goes(),
        take("piece:1:1", "error: no such piece"), late_reply("R\"ghijkl\"", "E\"the page that"),
        late_reply("R1", "R1"), reply("R\"mnopqrstuvwxyz\"", "P2:5"), take("piece:2:4", "\"")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh store, so its tokens count from 1.
    ReplyPieces store(4, 24);
    std::uint64_t before = store.page();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i) + ": " + step.text);
      switch (step.kind) {
        case Step::reply: EXPECT_EQ(store.hand_over(step.text, store.page()), step.expected); break;
        case Step::late_reply:
          // Only the beginning is compared, because the table holds just the start of the refusal.
          EXPECT_TRUE(store.hand_over(step.text, before).starts_with(step.expected));
          break;
        case Step::take: {
          const Result<std::string> piece = store.take(step.text);
          // The prefix is 7 characters long, and the rest must appear somewhere in the error text.
          if (step.expected.starts_with("error: ")) {
            ASSERT_FALSE(piece.ok()) << *piece;
            EXPECT_NE(piece.error().find(step.expected.substr(7)), std::string::npos)
                << piece.error();
          } else {
            ASSERT_TRUE(piece.ok()) << piece.error();
            EXPECT_EQ(*piece, step.expected);
          }
          break;
        }
        case Step::page_goes:
          // The number must be noted before new_page changes it, or a late reply would pass as one
          // of the new page.
          before = store.page();
          store.new_page();
          break;
      }
    }
  }
}

TEST(ReplyPieces, RepliesHandedOverOnSeveralThreadsComeBackWhole) {
  // At most four replies of up to 203 bytes are held at once, far below 1 MiB, so none is refused
  // for lack of room.
  ReplyPieces store(8, 1u << 20);
  const auto hand_over_and_take = [&store](int thread, std::vector<std::string>& failures) {
    for (int n = 0; n < 200; ++n) {
      // The text is n + 4 bytes long: up to n = 4 it fits in one piece and comes back as it is,
      // and from n = 5 it is cut.
      const std::string text = "R\"" + std::to_string(thread) + std::string(n, 'x') + "\"";
      const std::string handed = store.hand_over(text, store.page());
      if (handed == text) continue;
      // From P12:3 this takes the token 12 and the count 3.
      const auto colon = handed.find(':');
      const std::string token = handed.substr(1, colon - 1);
      const std::size_t count = std::stoul(handed.substr(colon + 1));
      std::string joined;
      for (std::size_t i = 0; i < count; ++i) {
        const Result<std::string> piece = store.take("piece:" + token + ":" + std::to_string(i));
        // An error is put into the joined text, so the comparison below fails and shows the
        // reason.
        joined += piece ? *piece : "<" + piece.error() + ">";
      }
      if (joined != text) failures.push_back(joined);
    }
  };
  // Each thread writes only to its own list, so no lock is needed. All four exist before the first
  // thread starts, which keeps the references valid, and they are read only after the joins.
  std::vector<std::vector<std::string>> failures(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(hand_over_and_take, t, std::ref(failures[t]));
  for (std::thread& thread : threads) thread.join();
  for (const auto& failed : failures) EXPECT_EQ(failed, std::vector<std::string>{});
}

}  // namespace
}  // namespace narvi
