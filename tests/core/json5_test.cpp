/*
 * Checks the JSON5 reader against fixed tables of texts and expected outcomes, plus tests for
 * nesting depth and large input. Accepted texts go through json5::parse and are flattened by show
 * into one string, so one comparison covers value, type and member order. Refused texts are
 * compared with the whole error message, including line and column, so rewording a message in the
 * reader means changing these tables. Each table feeds one of two parameterized tests and the
 * cases share no state.
 */
#include "core/json5.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>

namespace narvi {
namespace {

// A readable form of a parse: integers plainly, doubles with a "d:" prefix, strings quoted with
// control characters as \xNN and everything else raw.
std::string show(const json::Value& v) {
  switch (v.kind()) {
    case json::Value::Kind::null: return "null";
    case json::Value::Kind::boolean: return v.as_bool() ? "true" : "false";
    case json::Value::Kind::integer: return std::to_string(v.as_integer());
    case json::Value::Kind::number: {
      const double d = v.as_number();
      // NaN is tested before the sign is looked at, and its own sign is dropped: NaN, -NaN and
      // +NaN must all show as "d:nan".
      if (std::isnan(d)) return "d:nan";
      if (std::isinf(d)) return d > 0 ? "d:inf" : "d:-inf";
      char buffer[64];
      // to_chars writes the shortest digits that read back to the same double, whatever the
      // locale, so 1e2 shows as "d:100" and 4.9e-324 as "d:5e-324". It adds no terminating NUL, so
      // the string is built from the buffer up to the returned ptr.
      return "d:" + std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, d).ptr);
    }
    case json::Value::Kind::string: {
      std::string out = "\"";
      // Bytes are taken as unsigned because UTF-8 bytes from 0x80 up would be negative in a signed
      // char, pass the c < 0x20 test and come out as escapes.
      for (unsigned char c : v.as_string()) {
        if (c < 0x20 || c == 0x7F) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
      }
      // Quotes inside the text are not escaped, so the string a"b shows as "a"b". The result is
      // meant for comparing, not for parsing again.
      return out + "\"";
    }
    case json::Value::Kind::array: {
      std::string out = "[";
      // Elements are shown by recursion, so the call depth here follows the nesting of the value.
      for (std::size_t i = 0; i < v.as_array().size(); ++i)
        out += (i ? "," : "") + show(v.as_array()[i]);
      return out + "]";
    }
    case json::Value::Kind::object: {
      std::string out = "{";
      // Members come out in stored order with bare names, and repeated names are not merged:
      // {a:1,a:2} shows both.
      for (std::size_t i = 0; i < v.as_object().size(); ++i)
        out += (i ? "," : "") + v.as_object()[i].name + ":" + show(v.as_object()[i].value);
      return out + "}";
    }
  }
  // Reached only if kind() returns something without a case above; it gives the function a result
  // on that path too.
  return "?";
}

// One text the reader must take, with the form show must give for its value. Fields filled from a
// plain literal end at its first NUL byte.
struct Accepted {
  std::string text;
  std::string value;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Accepted. Without it a failing case would be printed as a dump of the struct's bytes.
void PrintTo(const Accepted& c, std::ostream* os) { *os << c.text; }

class Json5Accepts : public testing::TestWithParam<Accepted> {};

// The assert ends the test on a refusal, so value() is read only after a successful parse.
TEST_P(Json5Accepts, ParsesToValue) {
  const Result<json::Value> parsed = json5::parse(GetParam().text);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(show(parsed.value()), GetParam().value);
}

// A bare scalar is a complete document. The string "null" would show with quotes, so these rows
// also tell literals from strings.
INSTANTIATE_TEST_SUITE_P(Literals, Json5Accepts,
                         testing::Values(Accepted{"null", "null"}, Accepted{"true", "true"},
                                         Accepted{" false ", "false"},
                                         Accepted{"[null,true,false]", "[null,true,false]"}));

// The bytes EF BB BF are the UTF-8 form of U+FEFF. In the comment row neither a lone `*` nor `**
// /` closes the block, and U+2028 ends the `//` comment, so the 2 after it is still read.
INSTANTIATE_TEST_SUITE_P(
    WhiteSpaceAndComments, Json5Accepts,
    testing::Values(
        // Tab, VT, FF, space, NBSP, BOM, LS, PS, ideographic space, CR LF around the value.
        Accepted{"\t\v\f \u00A0\uFEFF\u2028\u2029\u3000\u1680\u202F\r\n 1 \n", "1"},
        Accepted{"\xEF\xBB\xBF{}", "{}"}, Accepted{"// line\n1 // after", "1"},
        Accepted{"/**/1/*\n*/", "1"}, Accepted{"/* a * b ** / */[/*x*/1/**/,//y\u2028 2]", "[1,2]"},
        Accepted{"1//\r", "1"}));

INSTANTIATE_TEST_SUITE_P(
    MemberNames, Json5Accepts,
    testing::Values(Accepted{"{a:1, $b:2, _c:3, A9:4}", "{a:1,$b:2,_c:3,A9:4}"},
                    Accepted{"{'single':1, \"double\":2, '':3}", "{single:1,double:2,:3}"},
                    Accepted{"{null:1, true:2, Infinity:3, NaN:4, if:5}",
                             "{null:1,true:2,Infinity:3,NaN:4,if:5}"},
                    Accepted{"{é:1, Ω:2, 中文:3, ǅ:4, ʰ:5, Ⅻ:6, \U00010400:7}",
                             "{é:1,Ω:2,中文:3,ǅ:4,ʰ:5,Ⅻ:6,\U00010400:7}"},
                    // Combining marks, digits, connectors, ZWNJ and ZWJ may continue a name.
                    Accepted{"{a\u0301:1, a\u0903:2, a\u0663:3, a\u203F:4, a\u200Cb:5, a\u200Db:6}",
                             "{a\u0301:1,a\u0903:2,a\u0663:3,a\u203F:4,a\u200Cb:5,a\u200Db:6}"},
                    Accepted{"{\\u0061b:1, a\\u0062:2, \\u00e9:3, \\u0024:4, \\u005F:5}",
                             "{ab:1,ab:2,é:3,$:4,_:5}"},
                    Accepted{"{a:1,a:2}", "{a:1,a:2}"}));

INSTANTIATE_TEST_SUITE_P(
    Strings, Json5Accepts,
    testing::Values(Accepted{R"(['a"b', "a'b", '', ""])", R"(["a"b","a'b","",""])"},
                    Accepted{R"("\b\f\n\r\t\v\0\\\/\'\"")",
                             R"("\x08\x0c\x0a\x0d\x09\x0b\x00\/'"")"},
                    Accepted{R"("\a\c\ \é")", R"("ac é")"},
                    Accepted{R"("\x41\x7f\xE9\u00e9\u4E2D\uD83D\uDE00\u0000")",
                             "\"A\\x7féé中\U0001F600\\x00\""},
                    // Line continuations of every kind leave nothing in the text.
                    Accepted{"'a\\\nb\\\r\nc\\\rd\\\u2028e\\\u2029f'", "\"abcdef\""},
                    // Raw separators and controls other than LF and CR stand for themselves.
                    Accepted{"'a\u2028b\u2029c\td\x01'", "\"a\u2028b\u2029c\\x09d\\x01\""},
                    Accepted{"\"\U0001F600 ü\"", "\"\U0001F600 ü\""}));

// A number with no point or exponent stays an integer, so -0 gives 0 while -0.0 keeps its sign.
// 9007199254740993 is 2^53 + 1, which a double cannot hold, so it would change if integers passed
// through one. Exponents too large for the type give infinity and too small ones give zero, rather
// than an error. -0x8000000000000000 is accepted because the sign counts in the range check.
INSTANTIATE_TEST_SUITE_P(
    Numbers, Json5Accepts,
    testing::Values(
        Accepted{"[0, 5, -5, +5, -0, +0]", "[0,5,-5,5,0,0]"},
        Accepted{"[0x1F, 0X1f, -0x10, +0xff, 0x0]", "[31,31,-16,255,0]"},
        Accepted{"[1.0, 1e2, 1E+2, 1e-2, .5, 5., +.5e1, -5.e-1, 0.0, -0.0]",
                 "[d:1,d:100,d:100,d:0.01,d:0.5,d:5,d:5,d:-0.5,d:0,d:-0]"},
        Accepted{"[Infinity, -Infinity, +Infinity, NaN, -NaN, +NaN]",
                 "[d:inf,d:-inf,d:inf,d:nan,d:nan,d:nan]"},
        Accepted{
            "[9223372036854775807, -9223372036854775808, 0x7FFFFFFFFFFFFFFF, -0x8000000000000000]",
            "[9223372036854775807,-9223372036854775808,9223372036854775807,-9223372036854775808]"},
        Accepted{"[9007199254740993, 1e400, -1e400, 1e-400, "
                 "0.000000000000000000000000000000001e-400, 1e99999999999999999999]",
                 "[9007199254740993,d:inf,d:-inf,d:0,d:0,d:inf]"},
        Accepted{"[123456789012345678901234567890.0, 4.9e-324, 0.1]",
                 "[d:1.2345678901234568e+29,d:5e-324,d:0.1]"}));

// One comma may follow the last element or member. It adds nothing to the value, so [1,2,] has two
// elements.
INSTANTIATE_TEST_SUITE_P(
    Containers, Json5Accepts,
    testing::Values(Accepted{"[1,2,]", "[1,2]"}, Accepted{"{a:1,}", "{a:1}"}, Accepted{"[]", "[]"},
                    Accepted{"{ }", "{}"}, Accepted{"[[],{},[{}],]", "[[],{},[{}]]"},
                    Accepted{"{a:{b:[1,{c:null,},],},}", "{a:{b:[1,{c:null}]}}"}));

// One text the reader must refuse, with the complete message, compared for equality and not just
// searched for.
struct Refused {
  std::string text;
  std::string error;
};

// Cut to 80 bytes to keep test output short. The cut counts bytes, so it may split a multi-byte
// character.
void PrintTo(const Refused& c, std::ostream* os) { *os << c.text.substr(0, 80); }

class Json5Refuses : public testing::TestWithParam<Refused> {};

// The streamed part is evaluated only when the assert fails, that is when the parse succeeded and
// there is a value to show.
TEST_P(Json5Refuses, WithPositionedMessage) {
  const Result<json::Value> parsed = json5::parse(GetParam().text);
  ASSERT_FALSE(parsed.ok()) << show(parsed.value());
  EXPECT_EQ(parsed.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Structure, Json5Refuses,
    testing::Values(
        Refused{"", "unexpected end of input, expected a value at line 1 column 1"},
        Refused{" /* only */ ", "unexpected end of input, expected a value at line 1 column 13"},
        Refused{"[1,,2]", "unexpected `,`, expected a value at line 1 column 4"},
        Refused{"[,]", "unexpected `,`, expected a value at line 1 column 2"},
        Refused{"{,}", "unexpected `,`, expected a member name or `}` at line 1 column 2"},
        Refused{"{a 1}", "unexpected number `1`, expected `:` at line 1 column 4"},
        Refused{"{1:2}", "unexpected number `1`, expected a member name or `}` at line 1 column 2"},
        Refused{"[1 2]", "unexpected number `2`, expected `,` or `]` at line 1 column 4"},
        Refused{"{\n  a: 1\n  b: 2\n}",
                "unexpected identifier `b`, expected `,` or `}` at line 3 column 3"},
        Refused{"[1", "unexpected end of input, expected `,` or `]` at line 1 column 3"},
        Refused{"{a:", "unexpected end of input, expected a value at line 1 column 4"},
        Refused{"1 2", "unexpected number `2`, expected end of input at line 1 column 3"},
        Refused{"{} x", "unexpected identifier `x`, expected end of input at line 1 column 4"},
        Refused{"]", "unexpected `]`, expected a value at line 1 column 1"},
        Refused{"foo", "unexpected identifier `foo`, expected a value at line 1 column 1"},
        Refused{"undefined",
                "unexpected identifier `undefined`, expected a value at line 1 column 1"},
        Refused{"\\u006eull",
                "unexpected identifier `\\u006eull`, expected a value at line 1 column 1"},
        Refused{"{a:1 b:2}", "unexpected identifier `b`, expected `,` or `}` at line 1 column 6"},
        Refused{"[Infinityx]",
                "unexpected identifier `Infinityx`, expected a value at line 1 column 2"}));

INSTANTIATE_TEST_SUITE_P(
    Lexing, Json5Refuses,
    testing::Values(
        Refused{"\"abc", "unterminated string, expected `\"` at line 1 column 5"},
        Refused{"'a\nb'",
                "line break in string, expected `'` or a `\\` before it at line 1 column 3"},
        Refused{"\"a\rb\"",
                "line break in string, expected `\"` or a `\\` before it at line 1 column 3"},
        Refused{"\"\\01\"", "invalid escape `\\0` before a digit at line 1 column 2"},
        Refused{"\"\\8\"", "invalid escape `\\8` at line 1 column 2"},
        Refused{"\"\\x4\"",
                "invalid escape, expected two hexadecimal digits after `\\x` at line 1 column 2"},
        Refused{"\"\\u12G4\"",
                "invalid escape, expected four hexadecimal digits after `\\u` at line 1 column 2"},
        Refused{"\"\\u{41}\"",
                "invalid escape, expected four hexadecimal digits after `\\u` at line 1 column 2"},
        Refused{"\"x\\uD800\"", "lone surrogate `\\uD800` in string at line 1 column 3"},
        Refused{"\"\\uD800\\u0041\"", "lone surrogate `\\uD800` in string at line 1 column 2"},
        Refused{"\"\\uDC00\\uD800\"", "lone surrogate `\\uDC00` in string at line 1 column 2"},
        Refused{"\"\\", "unterminated string, expected an escape after `\\` at line 1 column 3"},
        Refused{"/* x", "unterminated comment, expected `*/` at line 1 column 5"},
        Refused{"/x", "unexpected character `/` at line 1 column 1"},
        Refused{"#", "unexpected character `#` at line 1 column 1"},
        Refused{"\x01", "unexpected character U+0001 at line 1 column 1"},
        Refused{"[1,\u00B7]", "unexpected character U+00B7 at line 1 column 4"},
        Refused{"\u180E1", "unexpected character U+180E at line 1 column 1"},
        Refused{"{a\u00B7:1}", "unexpected character U+00B7 at line 1 column 3"},
        Refused{"{\\u0020:1}",
                "escape `\\u0020` is not a character allowed in a member name at line 1 column 2"},
        Refused{"{\\u0031:1}",
                "escape `\\u0031` is not a character allowed in a member name at line 1 column 2"},
        Refused{"{\\x41:1}",
                "invalid escape in a member name, expected `\\u` and four hexadecimal digits at "
                "line 1 column 2"}));

// Syntax errors point at the place where a digit was missing or not allowed, range errors at the
// start of the number, sign included. The limits are tested one step outside: 2^63 and -2^63 - 1,
// in decimal and hexadecimal. In [1.5.3] the number ends after 1.5, and .3 is read as a second
// one. An overlong integer is cut in the message and ends in `…`.
INSTANTIATE_TEST_SUITE_P(
    Numbers, Json5Refuses,
    testing::Values(
        Refused{"01", "invalid number, a leading zero is followed by a digit at line 1 column 2"},
        Refused{"-00", "invalid number, a leading zero is followed by a digit at line 1 column 3"},
        Refused{"0x", "invalid number, expected a hexadecimal digit at line 1 column 3"},
        Refused{"1e", "invalid number, expected a digit in the exponent at line 1 column 3"},
        Refused{"1e+", "invalid number, expected a digit in the exponent at line 1 column 4"},
        Refused{".", "invalid number, expected a digit at line 1 column 2"},
        Refused{".e5", "invalid number, expected a digit at line 1 column 2"},
        Refused{"- 1", "invalid number, expected a digit at line 1 column 2"},
        Refused{"+", "invalid number, expected a digit at line 1 column 2"},
        Refused{"-Infinit",
                "invalid number, expected a digit, `Infinity` or `NaN` at line 1 column 2"},
        Refused{"[1.5.3]", "unexpected number `.3`, expected `,` or `]` at line 1 column 5"},
        Refused{
            "9223372036854775808",
            "integer `9223372036854775808` is out of the signed 64-bit range at line 1 column 1"},
        Refused{
            "[-9223372036854775809]",
            "integer `-9223372036854775809` is out of the signed 64-bit range at line 1 column 2"},
        Refused{
            "0x8000000000000000",
            "integer `0x8000000000000000` is out of the signed 64-bit range at line 1 column 1"},
        Refused{
            "-0x8000000000000001",
            "integer `-0x8000000000000001` is out of the signed 64-bit range at line 1 column 1"},
        Refused{"18446744073709551616000000000000000000000000",
                "integer `1844674407370955161600000000000000000000…` is out of the signed 64-bit "
                "range at line 1 column 1"}));

// Malformed bytes are refused in comments as well as in strings and names, so skipped text must be
// decoded too. The column is that of the first byte of the bad sequence: E4 B8 starts a three-byte
// character but the closing quote follows, and the error is at column 2.
INSTANTIATE_TEST_SUITE_P(
    Utf8, Json5Refuses,
    testing::Values(
        Refused{"[\"\xFF\"]", "invalid UTF-8 at line 1 column 3"},
        Refused{"\xC0\xAF", "invalid UTF-8 at line 1 column 1"},          // overlong "/"
        Refused{"\"\xED\xA0\x80\"", "invalid UTF-8 at line 1 column 2"},  // an encoded surrogate
        Refused{"\"\xF4\x90\x80\x80\"", "invalid UTF-8 at line 1 column 2"},  // above U+10FFFF
        Refused{"\"\xE4\xB8\"", "invalid UTF-8 at line 1 column 2"},          // cut short
        Refused{"// \xFF\n1", "invalid UTF-8 at line 1 column 4"},
        Refused{"/* \xFF */1", "invalid UTF-8 at line 1 column 4"},
        Refused{"{a\xFF:1}", "invalid UTF-8 at line 1 column 3"},
        Refused{"\"\\\xFF\"", "invalid UTF-8 at line 1 column 3"}));

INSTANTIATE_TEST_SUITE_P(
    Positions, Json5Refuses,
    testing::Values(
        // Columns count characters, not bytes.
        Refused{"[\n  \"é\", x]", "unexpected identifier `x`, expected a value at line 2 column 8"},
        // CR LF is one line break; LS and PS count as line breaks too.
        Refused{"[\r\n1,\u2028x]",
                "unexpected identifier `x`, expected a value at line 3 column 1"},
        Refused{"[\r\r1,\u2029 x]",
                "unexpected identifier `x`, expected a value at line 4 column 2"},
        // A line continuation inside a string moves to the next line.
        Refused{"['a\\\nbc', x]", "unexpected identifier `x`, expected a value at line 2 column 6"},
        Refused{"/*\n\n*/ x", "unexpected identifier `x`, expected a value at line 3 column 4"}));

TEST(Json5Depth, NestingUpToTheCapIsRead) {
  // Exactly max_depth arrays, the innermost one empty: the cap itself is still allowed.
  const std::string text = std::string(json5::max_depth, '[') + std::string(json5::max_depth, ']');
  const Result<json::Value> parsed = json5::parse(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
}

TEST(Json5Depth, DeeperNestingIsRefusedWithoutExhaustingTheStack) {
  const std::string one_more =
      std::string(json5::max_depth + 1, '[') + std::string(json5::max_depth + 1, ']');
  // The error is at the first bracket past the cap, the 257th character. The literal numbers tie
  // this test to a max_depth of 256.
  EXPECT_EQ(json5::parse(one_more).error(), "nesting deeper than 256 levels at line 1 column 257");
  // 100000 objects are opened and none is closed, so the depth error has to come before the reader
  // meets the end of input.
  const std::string objects = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "{a:";
    return s;
  }();
  // Each "{a:" is three characters, so the 257th brace stands at 256 * 3 + 1 = 769.
  EXPECT_EQ(json5::parse(objects).error(), "nesting deeper than 256 levels at line 1 column 769");
  // Four MiB of open brackets; only the refusal is checked here. A reader recursing without a cap
  // would need stack for each of them.
  EXPECT_FALSE(json5::parse(std::string(4 << 20, '[')).ok());
}

TEST(Json5Hostile, LargeAndBinaryInputGiveOneError) {
  // Megabytes of string and binary noise: read or refused, never a crash.
  const std::string long_string = "\"" + std::string(8 << 20, 'x') + "\"";
  const Result<json::Value> parsed = json5::parse(long_string);
  ASSERT_TRUE(parsed.ok());
  // The content is 8 << 20 = 8388608 bytes; the two quotes around it do not count.
  EXPECT_EQ(parsed.value().as_string().size(), std::size_t{8} << 20);

  std::string binary(1 << 16, '\0');
  // 131 is odd, so i * 131 + 7 modulo 256 takes each byte value once in every 256 steps. The
  // sequence starts 0x07, 0x8A, and the same noise is produced on each run.
  for (std::size_t i = 0; i < binary.size(); ++i)
    binary[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  EXPECT_FALSE(json5::parse(binary).ok());
  // The length 5 is given because a string built from the literal alone would stop at the NUL and
  // hold only "[1,", which would test the end of input instead.
  EXPECT_EQ(json5::parse(std::string("[1,\0]", 5)).error(),
            "unexpected character U+0000 at line 1 column 4");
}

}  // namespace
}  // namespace narvi
