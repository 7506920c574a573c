/*
 * Splits JSON5 text into tokens, one for each call of next(). The cursor p_ moves forward through
 * the text, while line_ and line_start_ follow it so that errors can name a line and column.
 * next() skips white space and comments, notes where the token starts and lets its first byte
 * choose the string, number or identifier reader. Those leave their result in text_, integer_ or
 * number_, which holds until a later token overwrites it. A failure goes through fail(), which
 * stores the positioned message and gives Token::error.
 */
#include "core/json5_lexer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/hex.hpp"
#include "core/unicode_tables.hpp"
#include "core/utf8.hpp"

namespace narvi::json5::detail {
namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool is_ascii_name_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
}

bool is_ascii_name_part(unsigned char c) { return is_ascii_name_start(c) || is_digit(c); }

bool is_line_separator(char32_t c) { return c == 0x2028 || c == 0x2029; }

// The character a one-letter escape stands for: one of b, f, n, r, t or v.
char control_escape(char letter) {
  switch (letter) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return '\v';
  }
}

// Four digits up to U+FFFF and six above: 0xE9 gives "00E9", 0x1F600 gives "01F600".
std::string hex4(char32_t c) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (int shift = c > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) out += digits[(c >> shift) & 0xF];
  return out;
}

// Counted in bytes; longer tokens are cut in error messages.
constexpr std::size_t shown_token_limit = 40;

// For a decimal literal too large or too small for a double: whether it is too large. Compares the
// position of the first significant digit, shifted by the exponent, with the decimal point.
bool overflows(const char* p, const char* end) {
  // `1e400` has position 1 and exponent 400, and 401 is above zero: too large. `0.001e-400` has
  // position -2 and exponent -400: too small.
  long long position = 0;  // digits before the point, counting from the first non-zero one
  bool seen_point = false, seen_significant = false;
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      seen_point = true;
    } else if (!seen_significant && *p == '0') {
      // Each zero between the point and the first significant digit makes the number ten times
      // smaller.
      if (seen_point) --position;
    } else {
      seen_significant = true;
      if (!seen_point) ++position;
    }
  }
  long long exponent = 0;
  if (p < end) {
    ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // The cap keeps an exponent of any length from overflowing the sum, and is still far beyond
    // what a double can hold.
    for (; p < end; ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1000000000LL);
    if (negative) exponent = -exponent;
  }
  return position + exponent > 0;
}

}  // namespace

std::string describe_char(char32_t c) {
  // Space, control characters and everything outside ASCII are shown by code point, since they
  // would be unreadable or invisible between backquotes.
  if (c > 0x20 && c < 0x7F) return std::string("`") + static_cast<char>(c) + "`";
  return "U+" + hex4(c);
}

std::string Lexer::position(const char* at, std::size_t line, const char* line_start) const {
  // Columns count characters, not bytes: skip UTF-8 continuation bytes.
  std::size_t column = 1;
  for (const char* q = line_start; q < at; ++q)
    if ((static_cast<unsigned char>(*q) & 0xC0) != 0x80) ++column;
  return "line " + std::to_string(line) + " column " + std::to_string(column);
}

// `at` must lie on the current line, because the column is counted from line_start_. Callers
// therefore report an error before they step over a line break.
Token Lexer::fail(const char* at, std::string message) {
  error_ = std::move(message) + " at " + position(at, line_, line_start_);
  return Token::error;
}

// Reads up to p_, so it describes the latest token only until next() is called again.
std::string Lexer::token_source() const {
  std::string_view source(token_, static_cast<std::size_t>(p_ - token_));
  if (source.size() <= shown_token_limit) return std::string(source);
  // Moves the cut back to the start of a character, so that the message stays valid UTF-8.
  std::size_t cut = shown_token_limit;
  while (cut > 0 && (static_cast<unsigned char>(source[cut]) & 0xC0) == 0x80) --cut;
  return std::string(source.substr(0, cut)) + "…";
}

Token Lexer::next() {
  if (!skip_space()) return Token::error;
  token_ = p_;
  // Kept apart from line_ and line_start_, which move on while a string with an escaped line break
  // is read; the token's position is where it began.
  token_line_ = line_;
  token_line_start_ = line_start_;
  if (p_ == end_) return Token::end;
  const unsigned char c = static_cast<unsigned char>(*p_);
  switch (c) {
    case '{': ++p_; return Token::left_brace;
    case '}': ++p_; return Token::right_brace;
    case '[': ++p_; return Token::left_bracket;
    case ']': ++p_; return Token::right_bracket;
    case ':': ++p_; return Token::colon;
    case ',': ++p_; return Token::comma;
    case '"':
    case '\'': return lex_string();
    case '+':
    case '-':
    case '.': return lex_number();
    default: break;
  }
  if (is_digit(c)) return lex_number();
  // A backslash or non-ASCII byte may begin a name; lex_identifier() decodes it and refuses what
  // does not fit.
  if (is_ascii_name_start(c) || c == '\\' || c >= 0x80) return lex_identifier();
  return fail(p_, "unexpected character " + describe_char(c));
}

// Decodes the character at p_ without moving p_, so the caller can still decide whether it belongs
// to the token. On false the error is already recorded.
bool Lexer::decode_here(char32_t& cp, const char*& after) {
  after = p_;
  cp = utf8::decode(after, end_);
  if (cp != utf8::invalid) return true;
  fail(p_, "invalid UTF-8");
  return false;
}

// Only the two Unicode line separators are counted here; callers handle `\n` and `\r` themselves
// as ASCII bytes.
void Lexer::step_over(char32_t cp, const char* after) {
  p_ = after;
  if (is_line_separator(cp)) new_line();
}

// True means p_ is at a token or at the end of the text; false means a lexer error has been
// recorded.
bool Lexer::skip_space() {
  while (p_ < end_) {
    const unsigned char c = static_cast<unsigned char>(*p_);
    switch (c) {
      case ' ':
      case '\t':
      case '\v':
      case '\f': ++p_; continue;
      case '\n':
        ++p_;
        new_line();
        continue;
      case '\r':
        ++p_;
        // A `\r\n` pair counts as one line break.
        if (p_ < end_ && *p_ == '\n') ++p_;
        new_line();
        continue;
      case '/':
        if (end_ - p_ >= 2 && p_[1] == '/') {
          p_ += 2;
          while (p_ < end_) {
            const unsigned char d = static_cast<unsigned char>(*p_);
            // The line break is left in place for the outer loop, which counts the line.
            if (d == '\n' || d == '\r') break;
            if (d < 0x80) {
              ++p_;
              continue;
            }
            char32_t cp;
            const char* q;
            if (!decode_here(cp, q)) return false;
            if (is_line_separator(cp)) break;
            p_ = q;
          }
          continue;
        }
        if (end_ - p_ >= 2 && p_[1] == '*') {
          if (!skip_block_comment()) return false;
          continue;
        }
        // A lone slash starts no comment; next() then reports it as an unexpected character.
        return true;
      default: break;
    }
    if (c < 0x80) return true;
    char32_t cp;
    const char* q;
    if (!decode_here(cp, q)) return false;
    // U+FEFF, the byte order mark, counts as white space wherever it stands between tokens.
    if (!is_line_separator(cp) && cp != 0xFEFF && !unicode::is_space_separator(cp)) return true;
    step_over(cp, q);
  }
  return true;
}

bool Lexer::skip_block_comment() {
  p_ += 2;
  while (p_ < end_) {
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '*' && end_ - p_ >= 2 && p_[1] == '/') {
      p_ += 2;
      return true;
    }
    if (c == '\n') {
      ++p_;
      new_line();
    } else if (c == '\r') {
      ++p_;
      if (p_ < end_ && *p_ == '\n') ++p_;
      new_line();
    } else if (c < 0x80) {
      ++p_;
    } else {
      char32_t cp;
      const char* q;
      if (!decode_here(cp, q)) return false;
      step_over(cp, q);
    }
  }
  fail(p_, "unterminated comment, expected `*/`");
  return false;
}

// Takes exactly `digits` hexadecimal digits. On failure neither p_ nor `out` is changed.
bool Lexer::read_hex(int digits, char32_t& out) {
  if (end_ - p_ < digits) return false;
  char32_t value = 0;
  for (int i = 0; i < digits; ++i) {
    const int h = hex_value(static_cast<unsigned char>(p_[i]));
    if (h < 0) return false;
    value = value << 4 | static_cast<char32_t>(h);
  }
  p_ += digits;
  out = value;
  return true;
}

// Called with p_ on the opening quote; text_ receives the decoded content without the quotes. The
// other kind of quote is plain text inside the string.
Token Lexer::lex_string() {
  const char quote = *p_++;
  text_.clear();
  for (;;) {
    // Plain ASCII is collected as a run and appended at once; only the closing quote, a backslash,
    // a line break or a non-ASCII byte ends it.
    const char* run = p_;
    while (p_ < end_) {
      const char c = *p_;
      if (c == quote || c == '\\' || c == '\n' || c == '\r' ||
          static_cast<unsigned char>(c) >= 0x80)
        break;
      ++p_;
    }
    text_.append(run, p_);
    if (p_ == end_) return fail(p_, std::string("unterminated string, expected `") + quote + "`");
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (c == static_cast<unsigned char>(quote)) {
      ++p_;
      return Token::string;
    }
    if (c == '\n' || c == '\r')
      return fail(
          p_, std::string("line break in string, expected `") + quote + "` or a `\\` before it");
    if (c >= 0x80) {
      char32_t cp;
      const char* q;
      if (!decode_here(cp, q)) return Token::error;
      // The source bytes are copied once decoding has shown them valid. U+2028 and U+2029 are
      // allowed unescaped in a string, but step_over() still counts them as line breaks.
      text_.append(p_, q);
      step_over(cp, q);
      continue;
    }
    if (!lex_escape()) return Token::error;
  }
}

// Called with p_ on the backslash and leaves it after the whole escape. `at` keeps the backslash's
// place for the messages; the `, false` after fail() turns its token into this method's result.
bool Lexer::lex_escape() {
  const char* at = p_++;
  if (p_ == end_) return fail(p_, "unterminated string, expected an escape after `\\`"), false;
  const unsigned char c = static_cast<unsigned char>(*p_);
  switch (c) {
    // An escaped line break continues the string on the next line and adds nothing to the text.
    case '\n':
      ++p_;
      new_line();
      return true;
    case '\r':
      ++p_;
      if (p_ < end_ && *p_ == '\n') ++p_;
      new_line();
      return true;
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
    case 'v':
      text_ += control_escape(*p_);
      ++p_;
      return true;
    case '0':
      ++p_;
      // `\0` is the null character only when no digit follows; `\01` would read as an octal
      // escape, which JSON5 does not have.
      if (p_ < end_ && is_digit(static_cast<unsigned char>(*p_)))
        return fail(at, "invalid escape `\\0` before a digit"), false;
      text_ += '\0';
      return true;
    case 'x': {
      ++p_;
      char32_t value;
      if (!read_hex(2, value))
        return fail(at, "invalid escape, expected two hexadecimal digits after `\\x`"), false;
      // The two digits are a code point, not a raw byte: `\xE9` is appended as the two UTF-8 bytes
      // of U+00E9.
      utf8::append(text_, value);
      return true;
    }
    case 'u': {
      ++p_;
      char32_t value;
      if (!read_hex(4, value))
        return fail(at, "invalid escape, expected four hexadecimal digits after `\\u`"), false;
      if (value >= 0xD800 && value <= 0xDBFF) {
        // A high surrogate only stands for a character together with the low one after it.
        char32_t low;
        if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
          const char* save = p_;
          p_ += 2;
          if (read_hex(4, low) && low >= 0xDC00 && low <= 0xDFFF) {
            utf8::append(text_, 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00));
            return true;
          }
          p_ = save;
        }
        return fail(at, "lone surrogate `\\u" + hex4(value) + "` in string"), false;
      }
      // A low surrogate is consumed with the high one before it, so one met here stands alone.
      if (value >= 0xDC00 && value <= 0xDFFF)
        return fail(at, "lone surrogate `\\u" + hex4(value) + "` in string"), false;
      utf8::append(text_, value);
      return true;
    }
    default: break;
  }
  // Only 1 to 9 get here, as `\0` was handled above.
  if (is_digit(c))
    return fail(at, std::string("invalid escape `\\") + static_cast<char>(c) + "`"), false;
  if (c < 0x80) {
    // Any other character stands for itself: \' \" \\ \/ and also \a.
    text_ += static_cast<char>(c);
    ++p_;
    return true;
  }
  char32_t cp;
  const char* q;
  if (!decode_here(cp, q)) return false;
  // An escaped line separator continues the string without adding to it.
  if (!is_line_separator(cp)) text_.append(p_, q);
  step_over(cp, q);
  return true;
}

// Called with p_ on a sign, a point or a digit. Letters straight after a number are not consumed:
// `12a` gives a number and then an identifier, which the parser refuses.
Token Lexer::lex_number() {
  const char* start = p_;
  bool negative = false;
  if (*p_ == '+' || *p_ == '-') {
    negative = *p_ == '-';
    ++p_;
  }
  // Moves p_ only when the whole word matches.
  auto word = [&](std::string_view w) {
    if (static_cast<std::size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w)
      return false;
    p_ += w.size();
    return true;
  };
  // Reached only after a sign; without one these words are read as identifiers and the parser
  // gives them their value.
  if (p_ < end_ && (*p_ == 'I' || *p_ == 'N')) {
    if (word("Infinity")) {
      number_ = negative ? -std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::infinity();
      return Token::number;
    }
    if (word("NaN")) {
      number_ = std::numeric_limits<double>::quiet_NaN();
      return Token::number;
    }
    return fail(p_, "invalid number, expected a digit, `Infinity` or `NaN`");
  }
  auto out_of_range = [&] {
    std::string literal(start, p_);
    if (literal.size() > shown_token_limit) literal = literal.substr(0, shown_token_limit) + "…";
    return fail(start, "integer `" + literal + "` is out of the signed 64-bit range");
  };
  // The negative side reaches one further: 2^63 is allowed after a minus, 2^63 - 1 otherwise.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  auto finish_integer = [&](std::uint64_t magnitude) {
    // Negating while still unsigned keeps the lowest value in reach: a magnitude of 2^63 becomes
    // -2^63 without signed overflow.
    integer_ =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return Token::integer;
  };

  if (end_ - p_ >= 2 && p_[0] == '0' && (p_[1] == 'x' || p_[1] == 'X')) {
    p_ += 2;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    const char* digits = p_;
    int h;
    while (p_ < end_ && (h = hex_value(static_cast<unsigned char>(*p_))) >= 0) {
      // Tested before multiplying, as the product could wrap. Scanning goes on after an overflow
      // so that the message can show the literal, not just its first digits.
      if (magnitude > (limit - static_cast<unsigned>(h)) / 16) overflow = true;
      magnitude = magnitude * 16 + static_cast<unsigned>(h);
      ++p_;
    }
    if (p_ == digits) return fail(p_, "invalid number, expected a hexadecimal digit");
    if (overflow) return out_of_range();
    return finish_integer(magnitude);
  }

  const char* digits = p_;
  bool integral = true;
  // Set by digits on either side of the point: `5.` and `.5` are numbers, a point alone is not.
  bool any_digit = false;
  if (p_ < end_ && *p_ == '0') {
    ++p_;
    any_digit = true;
    if (p_ < end_ && is_digit(static_cast<unsigned char>(*p_)))
      return fail(p_, "invalid number, a leading zero is followed by a digit");
  } else {
    while (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) ++p_, any_digit = true;
  }
  const char* integer_end = p_;
  if (p_ < end_ && *p_ == '.') {
    // A point or an exponent makes the literal a double even when its value is whole, as in `1.0`
    // or `1e2`.
    integral = false;
    ++p_;
    while (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) ++p_, any_digit = true;
  }
  if (!any_digit) return fail(p_, "invalid number, expected a digit");
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    integral = false;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    const char* exponent = p_;
    while (p_ < end_ && is_digit(static_cast<unsigned char>(*p_))) ++p_;
    if (p_ == exponent) return fail(p_, "invalid number, expected a digit in the exponent");
  }

  if (integral) {
    std::uint64_t magnitude = 0;
    for (const char* q = digits; q < integer_end; ++q) {
      const unsigned d = static_cast<unsigned>(*q - '0');
      // For 9223372036854775808 the last step compares 922337203685477580 with (limit - 8) / 10.
      // Without a minus that is 922337203685477579, so the literal is refused; with one it is
      // 922337203685477580, and the literal fits.
      if (magnitude > (limit - d) / 10) return out_of_range();
      magnitude = magnitude * 10 + d;
    }
    return finish_integer(magnitude);
  }

  double value = 0;
  // Starts after the sign, since from_chars accepts no leading plus; the minus is applied at the
  // end, which also keeps `-0.0` negative.
  const auto [end, ec] = std::from_chars(digits, p_, value);
  if (ec == std::errc::result_out_of_range) {
    // from_chars refuses to round; JSON5 rounds overflow to infinity and underflow to zero.
    value = overflows(digits, p_) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != p_) {
    return fail(digits, "invalid number");
  }
  number_ = negative ? -value : value;
  return Token::number;
}

// Collects the decoded name in text_. escaped_ is reset only here, so it has a meaning only after
// an identifier token.
Token Lexer::lex_identifier() {
  text_.clear();
  escaped_ = false;
  bool first = true;
  while (p_ < end_) {
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (c < 0x80 && c != '\\') {
      // A digit is accepted from the second character on; any other ASCII character ends the name
      // and is left for the next token.
      if (!(first ? is_ascii_name_start(c) : is_ascii_name_part(c))) break;
      text_ += static_cast<char>(c);
      ++p_;
    } else if (c == '\\') {
      const char* at = p_;
      ++p_;
      char32_t value;
      // The comma expression steps over the `u` before the four digits are read.
      if (p_ == end_ || *p_ != 'u' || (++p_, !read_hex(4, value)))
        return fail(at,
                    "invalid escape in a member name, expected `\\u` and four hexadecimal digits");
      const bool fits = value < 0x80
                            ? (first ? is_ascii_name_start(static_cast<unsigned char>(value))
                                     : is_ascii_name_part(static_cast<unsigned char>(value)))
                            : (first ? unicode::is_id_start(value) : unicode::is_id_part(value));
      if (!fits)
        return fail(
            at, "escape `" + std::string(at, p_) + "` is not a character allowed in a member name");
      utf8::append(text_, value);
      escaped_ = true;
    } else {
      char32_t cp;
      const char* q;
      if (!decode_here(cp, q)) return Token::error;
      // After the first character, one that does not fit merely ends the name, and next() judges
      // it anew; it may be white space. As the first character nothing else could take it, so it
      // is an error.
      if (!(first ? unicode::is_id_start(cp) : unicode::is_id_part(cp))) {
        if (first) return fail(p_, "unexpected character " + describe_char(cp));
        break;
      }
      text_.append(p_, q);
      p_ = q;
    }
    first = false;
  }
  return Token::identifier;
}

}  // namespace narvi::json5::detail
