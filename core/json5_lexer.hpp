#pragma once
// First stage of the JSON5 reader: turns text into tokens, skipping white space and comments.
// Line and line start are tracked as it goes; columns are counted only when an error needs one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace narvi::json5::detail {

enum class Token : std::uint8_t {
  end,
  left_brace,
  right_brace,
  left_bracket,
  right_bracket,
  colon,
  comma,
  string,      // text() holds the decoded content
  identifier,  // text() holds the decoded name; escaped() tells whether \u escapes were used
  integer,     // integer() holds the value
  number,      // number() holds the value
  error,       // error() holds the positioned message
};

class Lexer {
 public:
  explicit Lexer(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), line_start_(p_) {}

  Token next();

  std::string& text() { return text_; }
  bool escaped() const { return escaped_; }
  std::int64_t integer() const { return integer_; }
  double number() const { return number_; }
  const std::string& error() const { return error_; }

  // "line L column C" of the start of the last token.
  std::string token_position() const { return position(token_, token_line_, token_line_start_); }
  // The last token's source text, for messages; long tokens are shortened.
  std::string token_source() const;

 private:
  bool skip_space();
  bool skip_block_comment();
  Token lex_string();
  Token lex_number();
  Token lex_identifier();
  bool lex_escape();
  bool read_hex(int digits, char32_t& out);

  void new_line() {
    ++line_;
    line_start_ = p_;
  }
  // Decodes the character at p_ (not ASCII) into `cp`, ending at `after`; a malformed sequence
  // fails the read with "invalid UTF-8" there.
  bool decode_here(char32_t& cp, const char*& after);
  // Moves past a character that decode_here read: a line or paragraph separator starts a line
  // wherever it stands, even in a string or a comment, so positions match what an editor shows.
  void step_over(char32_t cp, const char* after);
  Token fail(const char* at, std::string message);
  std::string position(const char* at, std::size_t line, const char* line_start) const;

  const char* begin_;
  const char* p_;
  const char* end_;
  std::size_t line_ = 1;
  const char* line_start_;

  const char* token_ = nullptr;
  std::size_t token_line_ = 1;
  const char* token_line_start_ = nullptr;

  std::string text_;
  bool escaped_ = false;
  std::int64_t integer_ = 0;
  double number_ = 0;
  std::string error_;
};

// How a character is named in messages: `x` for visible ASCII, U+XXXX otherwise.
std::string describe_char(char32_t c);

}  // namespace narvi::json5::detail
