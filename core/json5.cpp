/*
 * Builds a json::Value from JSON5 text by recursive descent with one token of lookahead. parse()
 * makes a Parser for a single run; parse_value() hands arrays and objects to their own methods,
 * which call it back for each element. The parse methods return false on failure with the message
 * left in error_, and run() turns that into the failed Result. Payloads such as string text live
 * in the lexer and must be taken before the next advance().
 */
#include "core/json5.hpp"

#include <limits>

#include "core/json5_lexer.hpp"

namespace narvi::json5 {
namespace {

using detail::Lexer;
using detail::Token;

class Parser {
 public:
  explicit Parser(std::string_view text) : lexer_(text) {}

  Result<json::Value> run() {
    token_ = lexer_.next();
    json::Value value;
    if (!parse_value(value, 0)) return fail(std::move(error_));
    // One value is the whole text: for `1 2` the second number is refused here.
    if (token_ != Token::end) {
      unexpected("end of input");
      return fail(std::move(error_));
    }
    return value;
  }

 private:
  void advance() { token_ = lexer_.next(); }

  // Records the error for the current token; a lexer error already carries its own text.
  bool unexpected(std::string_view expected) {
    // The parse methods never test for a lexer error themselves: it fits none of the tokens they
    // accept, so it ends up here.
    if (token_ == Token::error) {
      error_ = lexer_.error();
      return false;
    }
    std::string found;
    switch (token_) {
      case Token::end: found = "unexpected end of input"; break;
      case Token::string: found = "unexpected string"; break;
      case Token::integer:
      case Token::number: found = "unexpected number `" + lexer_.token_source() + "`"; break;
      case Token::identifier:
        found = "unexpected identifier `" + lexer_.token_source() + "`";
        break;
      default: found = "unexpected `" + lexer_.token_source() + "`"; break;
    }
    error_ = found + ", expected " + std::string(expected) + " at " + lexer_.token_position();
    return false;
  }

  bool too_deep() {
    error_ = "nesting deeper than " + std::to_string(max_depth) + " levels at " +
             lexer_.token_position();
    return false;
  }

  // On entry token_ is the first token of the value; on success it is the one after the value.
  // `depth` counts the arrays and objects already open around it.
  bool parse_value(json::Value& out, int depth) {
    switch (token_) {
      case Token::left_brace: return parse_object(out, depth);
      case Token::left_bracket: return parse_array(out, depth);
      case Token::string: out = json::Value::make_string(std::move(lexer_.text())); break;
      case Token::integer: out = json::Value::make_integer(lexer_.integer()); break;
      case Token::number: out = json::Value::make_number(lexer_.number()); break;
      case Token::identifier: {
        const std::string& word = lexer_.text();
        // Escapes spell member names only; a literal must be written plainly.
        if (lexer_.escaped()) return unexpected("a value");
        if (word == "null")
          out = json::Value::make_null();
        else if (word == "true")
          out = json::Value::make_bool(true);
        else if (word == "false")
          out = json::Value::make_bool(false);
        else if (word == "Infinity")
          out = json::Value::make_number(std::numeric_limits<double>::infinity());
        else if (word == "NaN")
          out = json::Value::make_number(std::numeric_limits<double>::quiet_NaN());
        else
          return unexpected("a value");
        break;
      }
      default: return unexpected("a value");
    }
    advance();
    return true;
  }

  bool parse_array(json::Value& out, int depth) {
    // The outermost array has depth 0, so 256 levels are accepted and the 257th is refused before
    // the recursion goes further.
    if (depth >= max_depth) return too_deep();
    json::Value::Array elements;
    advance();
    // A comma leads back to this test, which is what allows a trailing one: `[1,]` has one
    // element, while `[,]` fails in parse_value().
    while (token_ != Token::right_bracket) {
      elements.emplace_back();
      if (!parse_value(elements.back(), depth + 1)) return false;
      if (token_ == Token::comma) {
        advance();
      } else if (token_ != Token::right_bracket) {
        return unexpected("`,` or `]`");
      }
    }
    advance();
    out = json::Value::make_array(std::move(elements));
    return true;
  }

  bool parse_object(json::Value& out, int depth) {
    if (depth >= max_depth) return too_deep();
    json::Value::Object members;
    advance();
    while (token_ != Token::right_brace) {
      if (token_ != Token::string && token_ != Token::identifier)
        return unexpected("a member name or `}`");
      // The name is moved out before advance(), because the next string or identifier token reuses
      // the lexer's text. The value starts as a placeholder and is filled in place below.
      members.push_back(json::Member{std::move(lexer_.text()), json::Value()});
      advance();
      if (token_ != Token::colon) return unexpected("`:`");
      advance();
      if (!parse_value(members.back().value, depth + 1)) return false;
      if (token_ == Token::comma) {
        advance();
      } else if (token_ != Token::right_brace) {
        return unexpected("`,` or `}`");
      }
    }
    advance();
    out = json::Value::make_object(std::move(members));
    return true;
  }

  Lexer lexer_;
  Token token_ = Token::end;
  std::string error_;
};

}  // namespace

Result<json::Value> parse(std::string_view text) { return Parser(text).run(); }

}  // namespace narvi::json5
